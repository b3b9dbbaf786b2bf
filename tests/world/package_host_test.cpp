// The model-package host: its signed access queries (granted, tampered,
// expired, not yet valid, malformed), the packages over the world's HTTPS
// port (the client settings' own address and query; refusals; unknown names
// and path tricks), and the GLB itself read back with tinygltf: the model,
// its bones, its skinned vertex-coloured body, the plan's animation and
// length, the controller, and motion that differs from plan to plan.
#include "world/packages/package_host.h"

#include "engine/base/log.h"
#include "integration/world_harness.h"
#include "model/settings.h"
#include "world/game/ghost_characters.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>
#include <toml++/toml.h>

#include <cmath>
#include <cstring>

namespace skv::testing {
namespace {

using namespace std::chrono_literals;
using world::AccessVerdict;
using world::CheckAccessQuery;
using world::IssueAccessQuery;
using world::PackageClock;

// Two different keys of the same length, so a query issued with one must fail its signature check
// under the other.
const std::string kKey(64, 'a');
const std::string kOtherKey(64, 'b');

// Replaces the value of `name` in a query.
std::string WithParam(const std::string& query, const std::string& name, const std::string& to) {
    // Takes the first "name=" it finds, so the parameter must be present and its name must not be
    // the tail of an earlier one. The signature is left as it was, which is what the tampering
    // cases need. Setting sp to rw turns "?sp=r&st=x" into "?sp=rw&st=x"; a last parameter has no
    // '&' after it, and nothing is appended.
    const size_t at = query.find(name + "=");
    const size_t end = query.find('&', at);
    return query.substr(0, at + name.size() + 1) + to +
           (end == std::string::npos ? "" : query.substr(end));
}

TEST(PackageAccess, OnlyAQuerySignedWithTheKeyAndWithinItsTimesIsGranted) {
    // Read once and used both to issue and to check, so the time the test takes cannot move a case
    // over its limit.
    const auto now = PackageClock::now();
    const std::string good = IssueAccessQuery(kKey, now - 1h, now + 1h);
    ASSERT_TRUE(good.starts_with("?sp=r&st=")) << good;
    for (const char* part : {"&se=", "&spr=https", "&sv=", "&sr=c", "&sig="})
        EXPECT_NE(good.find(part), std::string::npos) << part << " in " << good;
    std::string flipped = good;
    // Swaps in a character sure to differ from the one there. The signature ends the query, so the
    // fifth character from the end belongs to it.
    flipped[flipped.size() - 5] = flipped[flipped.size() - 5] == 'A' ? 'B' : 'A';
    // The changed expiry and permission keep the old signature, so BadSignature shows that both
    // are covered by it. The expired and not-yet-valid queries are properly signed, so their times
    // alone refuse them. The unreadable time also breaks the signature yet is reported as
    // Malformed, so a query must parse before its signature is judged.
    struct Case {
        const char* Name;
        std::string Query;
        AccessVerdict Expected;
    } cases[] = {
        {"as issued", good, AccessVerdict::Granted},
        {"without the question mark", good.substr(1), AccessVerdict::Granted},
        {"another key's", IssueAccessQuery(kOtherKey, now - 1h, now + 1h),
         AccessVerdict::BadSignature},
        {"signature changed", flipped, AccessVerdict::BadSignature},
        {"expiry moved on", WithParam(good, "se", "2099-01-01T00:00:00Z"),
         AccessVerdict::BadSignature},
        {"writing asked for", WithParam(good, "sp", "rw"), AccessVerdict::BadSignature},
        {"expired", IssueAccessQuery(kKey, now - 2h, now - 1s), AccessVerdict::Expired},
        {"not yet valid", IssueAccessQuery(kKey, now + 1h, now + 2h), AccessVerdict::NotYetValid},
        {"no signature", good.substr(0, good.find("&sig=")), AccessVerdict::Malformed},
        {"empty", "", AccessVerdict::Malformed},
        {"a parameter twice", good + "&sp=r", AccessVerdict::Malformed},
        {"unreadable time", WithParam(good, "st", "yesterday"), AccessVerdict::Malformed},
        {"bad escape", good + "&x=%zz", AccessVerdict::Malformed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckAccessQuery(kKey, c.Query, now), c.Expected)
            << c.Name << ": " << world::VerdictName(CheckAccessQuery(kKey, c.Query, now));
}

// --- the GLB ---

struct Loaded {
    // An empty Error means the model loaded; callers check that before they touch Model.
    tinygltf::Model Model;
    std::string Error;
};

Loaded Load(const std::string& glb) {
    Loaded out;
    tinygltf::TinyGLTF loader;
    std::string warn;
    // The prefix makes Error non-empty even when the loader fails without a message, so a failure
    // cannot pass for success.
    if (!loader.LoadBinaryFromMemory(&out.Model, &out.Error, &warn,
                                     reinterpret_cast<const unsigned char*>(glb.data()),
                                     static_cast<unsigned int>(glb.size())))
        out.Error = "does not load: " + out.Error;
    return out;
}

// Looks at direct children only and returns -1 when none has the name. If that -1 is passed on as
// a parent, it becomes a huge index and at() throws, so nested calls fail loudly instead of
// reading a wrong node.
int ChildNamed(const tinygltf::Model& m, int parent, const std::string& name) {
    for (int child : m.nodes.at(static_cast<size_t>(parent)).children)
        if (m.nodes.at(static_cast<size_t>(child)).name == name) return child;
    return -1;
}

// The floats an accessor holds (tightly packed).
std::vector<float> Floats(const tinygltf::Model& m, int accessorIndex) {
    // Follows accessor to buffer view to buffer; the byte offsets of view and accessor add up. The
    // length is elements times components, so 10 keys of a three-part vector give 30 floats. The
    // component type is not checked: the accessor must hold 32-bit floats.
    const auto& accessor = m.accessors.at(static_cast<size_t>(accessorIndex));
    const auto& view = m.bufferViews.at(static_cast<size_t>(accessor.bufferView));
    const auto& buffer = m.buffers.at(static_cast<size_t>(view.buffer));
    const size_t n =
        accessor.count *
        static_cast<size_t>(tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type)));
    std::vector<float> out(n);
    std::memcpy(out.data(), buffer.data.data() + view.byteOffset + accessor.byteOffset,
                n * sizeof(float));
    return out;
}

// The output of the animation channel on `node`'s `path`.
std::vector<float> Channel(const tinygltf::Model& m, int node, const std::string& path) {
    // Reads the first animation; at() throws if there is none. A channel names its node and path
    // and points to a sampler, whose output accessor holds the values. No matching channel gives
    // an empty vector, which callers must check for.
    const auto& a = m.animations.at(0);
    for (const auto& c : a.channels)
        if (c.target_node == node && c.target_path == path)
            return Floats(m, a.samplers.at(static_cast<size_t>(c.sampler)).output);
    return {};
}

// Checks one package from the scene's root down to its controller. It returns void so that ASSERT
// can be used, but a failed ASSERT leaves only this function and the calling test carries on. The
// trace puts the package's name on each failure, which matters when many are checked in a loop.
void ExpectContractShape(const std::string& package, const std::string& glb,
                         const std::string& plan, double seconds) {
    SCOPED_TRACE(package);
    Loaded loaded = Load(glb);
    ASSERT_TRUE(loaded.Error.empty()) << loaded.Error;
    const tinygltf::Model& m = loaded.Model;
    ASSERT_EQ(m.scenes.size(), 1u);
    ASSERT_EQ(m.scenes[0].nodes.size(), 1u);
    const int root = m.scenes[0].nodes[0];
    EXPECT_EQ(m.nodes.at(static_cast<size_t>(root)).name, package);
    const int joints = ChildNamed(m, root, "Joints");
    ASSERT_GE(joints, 0);
    // The bones are reached by name, one level at a time: package, Joints, Root_M. Each ASSERT
    // keeps a -1 from being used as the next index.
    const int rootBone = ChildNamed(m, joints, "Root_M");
    ASSERT_GE(rootBone, 0);

    // A mesh child skinned to the bones, coloured per vertex.
    int body = -1;
    // The body is found by having a mesh, not by its name. If several children had one, the last
    // would be taken.
    for (int child : m.nodes[static_cast<size_t>(root)].children)
        if (m.nodes[static_cast<size_t>(child)].mesh >= 0) body = child;
    ASSERT_GE(body, 0);
    const auto& bodyNode = m.nodes[static_cast<size_t>(body)];
    ASSERT_GE(bodyNode.skin, 0);
    const auto& skin = m.skins.at(static_cast<size_t>(bodyNode.skin));
    // The skin must list the same Root_M bone that the animation is later required to move.
    // Otherwise the bone could move without the body following.
    EXPECT_NE(std::find(skin.joints.begin(), skin.joints.end(), rootBone), skin.joints.end());
    const auto& primitive = m.meshes.at(static_cast<size_t>(bodyNode.mesh)).primitives.at(0);
    for (const char* attribute : {"POSITION", "NORMAL", "COLOR_0", "JOINTS_0", "WEIGHTS_0"})
        EXPECT_TRUE(primitive.attributes.contains(attribute)) << attribute;
    EXPECT_GT(m.accessors.at(static_cast<size_t>(primitive.attributes.at("POSITION"))).count, 100u);

    // One animation named like the plan, as long as the level says.
    ASSERT_EQ(m.animations.size(), 1u);
    EXPECT_EQ(m.animations[0].name, plan);
    // A sampler's input holds its key times, and glTF requires such an accessor to state its
    // maximum. The largest maximum is the animation's length, with no need to decode the keys.
    double length = 0;
    for (const auto& sampler : m.animations[0].samplers)
        length =
            std::max(length, m.accessors.at(static_cast<size_t>(sampler.input)).maxValues.at(0));
    EXPECT_NEAR(length, seconds, 1e-4);
    bool movesRoot = false;
    for (const auto& c : m.animations[0].channels)
        movesRoot = movesRoot || c.target_node == rootBone;
    EXPECT_TRUE(movesRoot);

    // The controller in the root's extras.
    const tinygltf::Value& controller = m.extras.Get("controllers").Get(package + "_controller");
    ASSERT_TRUE(controller.IsObject()) << "no " << package << "_controller";
    const tinygltf::Value& states = controller.Get("states");
    ASSERT_TRUE(states.IsArray());
    ASSERT_EQ(states.ArrayLen(), 1u);
    EXPECT_EQ(states.Get(0).Get("name").Get<std::string>(), plan);
    EXPECT_EQ(states.Get(0).Get("animation").Get<std::string>(), plan);
    EXPECT_TRUE(states.Get(0).Get("final").Get<bool>());
}

TEST(PackageHost, EveryCharacterAndPlanHasAPackageOfTheAgreedShape) {
    testing::TempDir dir;
    world::PackageHost host(kKey, dir.Path() / "packages");
    const auto names = world::PackageHost::PackageNames();
    // One package for each pairing of a character, bad or good, with a plan.
    EXPECT_EQ(names.size(), (world::kBadCharacters.size() + world::kGoodCharacters.size()) *
                                world::kAnimationPlans.size());
    for (const auto& c : world::kBadCharacters)
        for (std::string_view plan : world::kAnimationPlans) {
            const std::string name = world::PackageName(c.Name, plan);
            auto bytes = host.Package(name);
            ASSERT_FALSE(bytes.IsError()) << name;
            // The first star opens the result and the second follows the pointer to the bytes. The
            // expected length falls as the level rises: level 7 gives 2050 / (65 + 14), about 25.9
            // seconds.
            ExpectContractShape(name, **bytes, std::string(plan), 2050.0 / (65.0 + 2.0 * c.Level));
        }
    // Names are lower-cased and spaces become underscores.
    EXPECT_EQ(world::PackageName("The Housekeeper", "BGR_Mirror"), "the_housekeeper_bgr_mirror");
    // A character that is not in the tables gives an error, not a default ghost.
    EXPECT_TRUE(host.Package("casper_bgr").IsError());
}

TEST(PackageHost, PlansMoveTheGhostDifferentlyAndMirrorsGlideTheOtherWay) {
    testing::TempDir dir;
    world::PackageHost host(kKey, dir.Path());
    std::map<std::string, std::vector<float>> moves;
    for (std::string_view plan : world::kAnimationPlans) {
        const std::string name = world::PackageName("Wisp", plan);
        Loaded loaded = Load(**host.Package(name));
        ASSERT_TRUE(loaded.Error.empty()) << loaded.Error;
        const auto& m = loaded.Model;
        const int rootBone = ChildNamed(m, ChildNamed(m, m.scenes[0].nodes[0], "Joints"), "Root_M");
        auto move = Channel(m, rootBone, "translation");
        auto turn = Channel(m, rootBone, "rotation");
        ASSERT_FALSE(move.empty());
        ASSERT_FALSE(turn.empty());
        // Puts all the translation values first and the rotation values after them. Plans that
        // differ in just one of the two still compare as different, and the mirror check below
        // relies on this order.
        move.insert(move.end(), turn.begin(), turn.end());
        moves[std::string(plan)] = move;
    }
    // The a < b test compares each pair of plans once and skips comparing a plan with itself.
    for (const auto& [a, first] : moves)
        for (const auto& [b, second] : moves)
            if (a < b) {
                EXPECT_NE(first, second) << a << " and " << b << " move alike";
            }
    // A mirror glides to the other side: the root's x goes the other way at every key.
    const auto& bgr = moves["BGR"];
    const auto& mirrored = moves["BGR_Mirror"];
    ASSERT_EQ(bgr.size(), mirrored.size());
    float widest = 0;
    // A key has three translation floats and four rotation floats, so size / 7 * 3 is where
    // translation ends. With 10 keys that is 70 / 7 * 3 = 30, and i takes 0, 3, up to 27, the x of
    // each key. This needs both channels to have the same number of keys.
    for (size_t i = 0; i + 2 < bgr.size() / 7 * 3; i += 3) {
        EXPECT_FLOAT_EQ(bgr[i], -mirrored[i]) << "key " << i / 3;
        widest = std::max(widest, std::abs(bgr[i]));
    }
    // If every x were zero, the comparison above would hold without any glide, so some key must
    // move clearly to the side.
    EXPECT_GT(widest, 0.3f) << "the glide is too small to see";
}

// --- over the world's HTTPS port ---

class PackageHostWorldTest : public ::testing::Test {
protected:
    // Starts a whole world for each test and reads the address and query from the settings it
    // wrote for clients. The signing key comes from the world's data folder, so tests can check
    // the real query and sign others with the same key. If the ASSERT fails here, GoogleTest does
    // not run the test body.
    void SetUp() override {
        world_ = WorldHarness::Start();
        auto settings = LoadSettings(world_->World().ClientSettingsFile(), {});
        ASSERT_FALSE(settings.IsError()) << settings.GetError().Message;
        containerUrl_ = settings->PackageContainerUrl;
        query_ = settings->PackageAccessQuery;
        const auto secrets =
            toml::parse_file((world_->World().DataDir() / "secrets.toml").string());
        key_ = secrets["package_key"].value_or(std::string());
    }
    HttpResult Get(const std::string& path) const { return world_->Request("GET", path, "", ""); }
    std::unique_ptr<WorldHarness> world_;
    std::string containerUrl_, query_, key_;
};

TEST_F(PackageHostWorldTest, TheClientSettingsAddressAndQueryFetchAPackage) {
    EXPECT_EQ(containerUrl_, world_->BaseUrl() + "/skelvora-android/");
    ASSERT_TRUE(query_.starts_with("?sp=r&")) << "the query is a shared-access string";
    // The key comes from secrets.toml and the query from the client settings, so Granted shows
    // that the world signed the query with its own key.
    EXPECT_EQ(CheckAccessQuery(key_, query_, PackageClock::now()), AccessVerdict::Granted);

    // As the client builds it: container URL + package name + query.
    const auto got = HttpsRequest("GET", containerUrl_ + "wisp_bgr_mirror" + query_, "",
                                  world_->World().CaFile(), "");
    ASSERT_EQ(got.Status, 200) << got.Body << got.Error;
    EXPECT_NE(got.Headers.find("model/gltf-binary"), std::string::npos) << got.Headers;
    // 14 is twice Wisp's level of 7.
    ExpectContractShape("wisp_bgr_mirror", got.Body, "BGR_Mirror", 2050.0 / (65.0 + 14.0));
    // Kept in the data folder; asked again, the same bytes.
    EXPECT_TRUE(std::filesystem::exists(world_->World().DataDir() / "packages"));
    EXPECT_EQ(Get("/skelvora-android/wisp_bgr_mirror" + query_).Body, got.Body);
}

TEST_F(PackageHostWorldTest, AWrongOrOldQueryIsRefusedAndOnlyPackagesAreFound) {
    const auto now = PackageClock::now();
    std::string tampered = query_;
    // "&se=" is four characters long and the expiry starts with its year, so position 7 is the
    // year's last digit. 2031 would become 2039, and a 9 becomes 8, so the value changes whatever
    // the year.
    tampered[tampered.find("&se=") + 7] = tampered[tampered.find("&se=") + 7] == '9' ? '8' : '9';
    // The 403 cases lack a valid query, and the 404 cases all carry the good one, so there the
    // name alone is refused. An unknown character without a query gets 403: access is judged
    // first, and the answer does not reveal which names exist. Names must match exactly, so upper
    // case, a stored name with its ending, encoded dots and a trailing nul all count as unknown.
    struct Case {
        const char* Name;
        std::string Path;
        long Status;
    } cases[] = {
        {"no query", "/skelvora-android/wisp_bgr", 403},
        {"tampered expiry", "/skelvora-android/wisp_bgr" + tampered, 403},
        {"another world's key",
         "/skelvora-android/wisp_bgr" + IssueAccessQuery(kOtherKey, now - 1h, now + 1h), 403},
        {"expired", "/skelvora-android/wisp_bgr" + IssueAccessQuery(key_, now - 2h, now - 1min),
         403},
        {"refused before looking", "/skelvora-android/casper_bgr", 403},
        {"unknown character", "/skelvora-android/casper_bgr" + query_, 404},
        {"unknown plan", "/skelvora-android/wisp_hover" + query_, 404},
        {"upper case", "/skelvora-android/Wisp_BGR" + query_, 404},
        {"the container itself", "/skelvora-android/" + query_, 404},
        {"up and out", "/skelvora-android/../secrets.toml" + query_, 404},
        {"up and out, encoded", "/skelvora-android/%2e%2e%2fsecrets.toml" + query_, 404},
        {"a deeper path", "/skelvora-android/wisp_bgr/../../secrets.toml" + query_, 404},
        {"a made file's name", "/skelvora-android/wisp_bgr.v2.glb" + query_, 404},
        {"a trailing nul", "/skelvora-android/wisp_bgr%00" + query_, 404},
        {"a bad escape", "/skelvora-android/wisp_bgr%zz" + query_, 404},
    };
    const std::string secrets = ReadAll(world_->World().DataDir() / "secrets.toml");
    for (const Case& c : cases) {
        const auto got = Get(c.Path);
        EXPECT_EQ(got.Status, c.Status) << c.Name << ": " << got.Body << got.Error;
        // A binary glTF starts with the letters glTF, so this shows that no refusal carries a
        // package.
        EXPECT_FALSE(got.Body.starts_with("glTF")) << c.Name;
        EXPECT_EQ(got.Body.find(key_), std::string::npos) << c.Name;
    }
    // The query is good, so the method alone is refused.
    EXPECT_EQ(world_->Request("POST", "/skelvora-android/wisp_bgr" + query_, "{}").Status, 405);
    EXPECT_EQ(Get("/skelvora-android/wisp_bgr" + query_).Status, 200)
        << "the good query still works";
    // The log names what was asked and why it was refused, never the query.
    EXPECT_TRUE(log::CapturedContains("package (access bad signature)"));
    // Takes everything after "&sig=", which is the last parameter. Whoever reads a signature or
    // the key in a log could use it to fetch packages, so neither may appear there.
    const std::string sig = query_.substr(query_.find("&sig=") + 5);
    EXPECT_FALSE(log::CapturedContains(sig));
    EXPECT_FALSE(log::CapturedContains(key_));
}

} // namespace
} // namespace skv::testing
