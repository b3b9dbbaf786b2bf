// Model packages: reading a glTF binary built here, refusing bad bytes, the
// controller, instantiation by name and the pose at normalised times.
#include "engine/model3d/model_package.h"

#include "engine/anim/animator.h"
#include "engine/model3d/model_renderer.h"
#include "engine/model3d/particle_effect.h"
#include "engine/model3d/primitive_renderer.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_file.h"
#include "engine/sensors/sensors.h"

#include "engine/support/ghost_glb.h"

#include <gtest/gtest.h>

#include <stb_image_write.h>

#include <cstring>
#include <functional>

namespace skv {
namespace {

using testing::GhostGlbOptions;
using testing::MakeGhostGlb;
using testing::MakeGhostModel;

// The name of the model's root node; its controller has the same name with "_controller" added.
constexpr const char* kPackage = "the_housekeeper_bgr_mirror";

// Records a failure and returns null instead of stopping the test, so callers assert on the result
// before using it. The error is read in the message only when the expectation fails, since gtest
// evaluates the streamed part just then.
std::shared_ptr<const ModelPackage> Load(const std::vector<uint8_t>& bytes) {
    auto loaded = LoadModelPackage(bytes);
    EXPECT_FALSE(loaded.IsError()) << loaded.GetError().Message;
    return loaded.IsError() ? nullptr : loaded.Value();
}

// Compares each axis with a tolerance of 1e-5, as the values come out of float interpolation and
// matrix products; what names the check in the output.
void ExpectNear(glm::vec3 got, glm::vec3 want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST(ModelPackageTest, ReadsTheModelItsBonesAndTheController) {
    auto pkg = Load(MakeGhostGlb());
    ASSERT_TRUE(pkg);
    EXPECT_TRUE(pkg->HasModel(kPackage));
    // Only a whole name of a top-level node counts as a model, so neither the child nor the
    // beginning of the name is found.
    EXPECT_FALSE(pkg->HasModel("Joints")); // a child, not a model
    EXPECT_FALSE(pkg->HasModel("the_housekeeper"));
    ASSERT_EQ(pkg->Meshes.size(), 1u);
    const ModelPrimitive& body = pkg->Meshes[0].Primitives.at(0);
    // The body is a box: 6 faces with 4 corners each make 24 vertices, and 2 triangles a face make
    // 36 indices. Corners are not shared between faces.
    EXPECT_EQ(body.Positions.size(), 24u);
    EXPECT_EQ(body.Indices.size(), 36u);
    EXPECT_EQ(body.Colors.size(), 24u);
    EXPECT_EQ(body.Joints.size(), 24u);
    ASSERT_EQ(pkg->Skins.size(), 1u);
    // The joints of a skin are indices into the package's node list, not into the mesh.
    EXPECT_EQ(pkg->Nodes[pkg->Skins[0].Joints.at(0)].Name, "Root_M");

    const AnimatorController* controller =
        pkg->FindController("the_housekeeper_bgr_mirror_controller");
    ASSERT_NE(controller, nullptr);
    ASSERT_EQ(controller->States.size(), 1u);
    EXPECT_EQ(controller->States[0].Name, "BGR_Mirror");
    EXPECT_FLOAT_EQ(controller->States[0].Length, 2.0f); // the last key
    EXPECT_FALSE(controller->States[0].Loop);
    EXPECT_EQ(controller->FinalState, "BGR_Mirror");
    // Models and controllers are looked up by different names, so the bare model name finds no
    // controller.
    EXPECT_EQ(pkg->FindController("the_housekeeper_bgr_mirror"), nullptr);
    ASSERT_NE(pkg->FindAnimation("BGR_Mirror"), nullptr);
    EXPECT_EQ(pkg->FindAnimation("GRB"), nullptr);
}

TEST(ModelPackageTest, ReadsAnEmbeddedBaseColourPicture) {
    // 2 x 2 green pixels as PNG.
    const std::vector<uint8_t> green{0, 200, 0, 255, 0, 200, 0, 255,
                                     0, 200, 0, 255, 0, 200, 0, 255};
    GhostGlbOptions o;
    // stb hands over the encoded bytes through a plain C callback, which cannot capture, so the
    // target vector travels as the context pointer. The last argument is the row length, 2 pixels
    // * 4 bytes = 8.
    stbi_write_png_to_func(
        [](void* ctx, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(ctx);
            out->insert(out->end(), static_cast<uint8_t*>(data),
                        static_cast<uint8_t*>(data) + size);
        },
        &o.BaseColourPng, 2, 2, 4, green.data(), 8);
    auto pkg = Load(MakeGhostGlb(o));
    ASSERT_TRUE(pkg);
    ASSERT_EQ(pkg->Textures.size(), 1u);
    EXPECT_EQ(pkg->Textures[0].Width, 2);
    // PNG is lossless, so the decoded pixels must equal the source byte for byte.
    EXPECT_EQ(pkg->Textures[0].Rgba, green);
    const ModelPrimitive& body = pkg->Meshes[0].Primitives.at(0);
    // The primitive names its picture by index in Textures and needs one texture coordinate for
    // each vertex.
    EXPECT_EQ(body.Texture, 0);
    EXPECT_EQ(body.Uvs.size(), body.Positions.size());

    // A picture that cannot be decoded refuses the whole package rather than loading the model
    // without it.
    o.BaseColourPng = {1, 2, 3, 4, 5, 6, 7, 8}; // not a picture
    EXPECT_TRUE(LoadModelPackage(MakeGhostGlb(o)).IsError());
}

TEST(ModelPackageTest, TheStateLengthIsTheAnimationsDuration) {
    GhostGlbOptions o;
    // The movement ends at 2050 / 81, about 25.3 s, and the scaling at 1 s. The state has to last
    // as long as the longer of the two.
    o.MoveTimes = {0, 10, 2050.0f / 81.0f}; // level 8
    o.ScaleTimes = {0, 1};
    auto pkg = Load(MakeGhostGlb(o));
    ASSERT_TRUE(pkg);
    EXPECT_FLOAT_EQ(pkg->FindController(std::string(kPackage) + "_controller")->States[0].Length,
                    2050.0f / 81.0f);
}

TEST(ModelPackageTest, RefusesBadBytesWithAnError) {
    const std::vector<uint8_t> good = MakeGhostGlb();
    std::vector<uint8_t> flipped = good;
    // A glTF binary begins with a 12 byte header and an 8 byte chunk header, so the JSON text
    // starts at byte 20.
    for (size_t i = 20; i < 60 && i < flipped.size(); ++i) flipped[i] ^= 0x5a; // JSON spoilt
    std::vector<uint8_t> version1 = good;
    // Byte 4 is the lowest byte of the little-endian version number.
    version1[4] = 1;
    std::vector<uint8_t> lying = good;
    // Bytes 12 and 13 are the low half of the JSON chunk's length, which becomes at least 65535.
    lying[12] = 0xff; // JSON chunk longer than the file
    lying[13] = 0xff;
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases{
        {"empty", {}},
        {"text", {'h', 'e', 'l', 'l', 'o'}},
        {"half", {good.begin(), good.begin() + static_cast<long>(good.size() / 2)}},
        {"header only", {good.begin(), good.begin() + 20}},
        {"spoilt json", flipped},
        {"lying chunk length", lying},
        {"version 1", version1},
        {"zeros", std::vector<uint8_t>(4096, 0)},
    };
    // Each input has to come back as an error, so the reader must check lengths before it follows
    // them.
    for (const auto& [name, bytes] : cases) {
        auto loaded = LoadModelPackage(bytes);
        EXPECT_TRUE(loaded.IsError()) << name;
    }
}

// A glTF binary around a JSON text, for documents the writer would not write.
std::vector<uint8_t> GlbAround(std::string json) {
    while (json.size() % 4) json += ' ';
    // 12 bytes of file header and 8 of chunk header go before the text, which was padded with
    // spaces because chunks must end on a multiple of 4 bytes.
    std::vector<uint8_t> out(20);
    // The five words are the magic number, the version, the length of the whole file, the length
    // of the chunk and its type. A text of 40 bytes gives a file length of 60.
    const uint32_t header[5] = {0x46546C67, 2, static_cast<uint32_t>(20 + json.size()),
                                static_cast<uint32_t>(json.size()), 0x4E4F534A};
    std::memcpy(out.data(), header, sizeof header);
    out.insert(out.end(), json.begin(), json.end());
    return out;
}

// Each case breaks one thing in a model that otherwise loads and names a part of the expected
// message, so a refusal for some other reason does not count.
TEST(ModelPackageTest, RefusesPackagesWhoseInsidesDoNotAddUp) {
    using Spoil = std::function<void(tinygltf::Model&)>;
    // Points at the start of the accessor's buffer view. The accessor's own offset is not added,
    // so this suits accessors that begin where their view begins, and the pointer is good until
    // the buffer is resized.
    const auto firstBytesOf = [](tinygltf::Model& m, int accessor) -> unsigned char* {
        const auto& view = m.bufferViews[m.accessors[accessor].bufferView];
        return m.buffers[0].data.data() + view.byteOffset;
    };
    struct Case {
        const char* Name;
        Spoil Change;
        const char* Says;
    };
    const std::vector<Case> cases{
        {"accessor beyond its view", [](tinygltf::Model& m) { m.accessors[0].count = 1000000; },
         "beyond its buffer view"},
        {"index beyond the vertices",
         [&](tinygltf::Model& m) {
             // Read as a 16-bit little-endian number, the two bytes give 32767, while the mesh has
             // 24 vertices.
             unsigned char* p = firstBytesOf(m, m.meshes[0].primitives[0].indices);
             p[0] = 0xff;
             p[1] = 0x7f;
         },
         "a vertex beyond the positions"},
        {"child out of range", [](tinygltf::Model& m) { m.nodes[1].children = {42}; },
         "missing child"},
        {"two parents", [](tinygltf::Model& m) { m.nodes[3].children = {2}; }, "two parents"},
        {"cycle outside the scene",
         [](tinygltf::Model& m) {
             // Nodes 4 and 5 name each other as children. Each has exactly one parent and no scene
             // root leads to them, so neither the check for two parents nor a walk from the roots
             // would find this.
             m.nodes.resize(6);
             m.nodes[4].children = {5};
             m.nodes[5].children = {4};
         },
         "cyclic"},
        {"joint beyond the skin",
         [&](tinygltf::Model& m) {
             // The skin has a single joint, so 0 is the one valid index.
             firstBytesOf(m, m.meshes[0].primitives[0].attributes["JOINTS_0"])[0] = 5;
         },
         "a joint its skin lacks"},
        {"state without its animation", [](tinygltf::Model& m) { m.animations[0].name = "GRB"; },
         "plays no animation"},
        {"channel to a missing node",
         [](tinygltf::Model& m) { m.animations[0].channels[0].target_node = 9; },
         "missing sampler or node"},
        {"the same bytes read over and over",
         [](tinygltf::Model& m) {
             // 3 M zero indices, named by three primitives: 9 M numbers.
             auto& data = m.buffers[0].data;
             tinygltf::BufferView view;
             view.buffer = 0;
             // The offset is taken before the buffer grows, so the view covers exactly the zeros
             // appended below.
             view.byteOffset = data.size();
             view.byteLength = 3u << 20;
             data.resize(data.size() + view.byteLength, 0);
             m.bufferViews.push_back(view);
             tinygltf::Accessor a;
             a.bufferView = static_cast<int>(m.bufferViews.size()) - 1;
             a.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
             a.type = TINYGLTF_TYPE_SCALAR;
             // The indices are single bytes, so their count equals the length of the view:
             // 3145728, a multiple of 3 as triangles need.
             a.count = view.byteLength;
             m.accessors.push_back(a);
             auto prim = m.meshes[0].primitives[0];
             prim.indices = static_cast<int>(m.accessors.size()) - 1;
             // The three copies share one accessor, so the file grows by 3 MB while 9437184
             // indices would be read. The limit therefore has to count what is unpacked, not the
             // size of the file.
             m.meshes[0].primitives = {prim, prim, prim};
         },
         "more vertex data than a model package may hold"},
    };
    for (const Case& c : cases) {
        // A fresh model for each case keeps one change from leaking into the next; the change is
        // made before Bytes() writes the file.
        auto writer = MakeGhostModel();
        c.Change(writer.Model);
        auto loaded = LoadModelPackage(writer.Bytes());
        ASSERT_TRUE(loaded.IsError()) << c.Name;
        EXPECT_NE(loaded.GetError().Message.find(c.Says), std::string::npos)
            << c.Name << ": " << loaded.GetError().Message;
    }
    // A buffer outside the package is never read.
    auto external = LoadModelPackage(GlbAround(
        R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "/etc/hostname", "byteLength": 4}]})"));
    ASSERT_TRUE(external.IsError());
    // The message names the outside path, which shows that the reference itself was the reason for
    // the refusal.
    EXPECT_NE(external.GetError().Message.find("/etc/hostname"), std::string::npos)
        << external.GetError().Message;
}

// A scene with the model placed 5 units down the negative z axis and its one bone looked up. Both
// pointers stay null if loading or instantiation fails, so each test asserts the one it needs
// first.
struct Posed {
    Scene scene{"Battle"};
    std::shared_ptr<const ModelPackage> pkg = Load(MakeGhostGlb());
    GameObject* root = nullptr;
    GameObject* bone = nullptr;
    Posed() {
        // glm::quat takes w first, so (1, 0, 0, 0) is no rotation.
        root = InstantiateModel(scene, pkg, kPackage, {0, 0, -5}, glm::quat(1, 0, 0, 0));
        if (root) bone = scene.FindOrNull(std::string("/") + kPackage + "/Joints/Root_M");
    }
};

TEST(ModelRendererTest, InstantiatesOneObjectPerNodeWithTheirNames) {
    Posed p;
    ASSERT_NE(p.root, nullptr);
    EXPECT_EQ(p.root->Name(), kPackage);
    ASSERT_NE(p.bone, nullptr);
    // The path is relative to the object here, while the fixture looked the bone up from the
    // scene's root; both have to reach the same object.
    EXPECT_EQ(p.root->FindOrNull("Joints/Root_M"), p.bone);
    EXPECT_NE(p.root->FindOrNull("Body"), nullptr);
    ExpectNear(p.root->WorldPosition(), {0, 0, -5}, "placed");
    ASSERT_NE(p.root->GetComponent<ModelRenderer>(), nullptr);
    // An unknown model name gives null and no exception.
    EXPECT_EQ(InstantiateModel(p.scene, p.pkg, "no_such_ghost", {}, glm::quat(1, 0, 0, 0)),
              nullptr);
}

TEST(ModelRendererTest, WithoutAnAnimatorTheModelStandsInItsBindPose) {
    Posed p;
    ASSERT_NE(p.bone, nullptr);
    auto* renderer = p.root->GetComponent<ModelRenderer>();
    p.scene.Activate();
    p.scene.Update(0.5f);
    // Without an Animator the update picks no animation, and the bone keeps the transform it was
    // instantiated with.
    EXPECT_EQ(renderer->PosedAnimation(), nullptr);
    ExpectNear(p.bone->GetTransform().LocalPosition, {0, 0, 0}, "bind translation");
    ExpectNear(p.bone->GetTransform().LocalScale, {1, 1, 1}, "bind scale");
    // The bounds are those of the box around its own origin; the placement at z = -5 is not part
    // of them.
    ExpectNear(renderer->BoundsMin, {-0.5f, -0.5f, -0.5f}, "bounds");
    ExpectNear(renderer->BoundsMax, {0.5f, 0.5f, 0.5f}, "bounds");
}

TEST(ModelRendererTest, PosesTheBonesFromTheAnimatorsNormalisedTime) {
    Posed p;
    ASSERT_NE(p.bone, nullptr);
    auto& animator = p.root->AddComponent<Animator>();
    // The Animator needs the controller's states, whose length of 2 s turns normalised time into
    // seconds.
    animator.States = p.pkg->FindController(std::string(kPackage) + "_controller")->States;
    auto* renderer = p.root->GetComponent<ModelRenderer>();
    const ModelAnimation& anim = *p.pkg->FindAnimation("BGR_Mirror");
    struct Case {
        float Normalised;
        glm::vec3 Position; // linear keys (-1,0,0) (1,0,0) (1,2,0) at 0, 1, 2 s
        float Scale;        // step keys 1 at 0 s, 2 at 1.5 s
    };
    // At 0.7 the time is 1.4 s: y is (1.4 - 1) * 2 = 0.8, and the scale is still 1 because its
    // step comes at 1.5 s. At 0.8 the time is 1.6 s, so y is 1.2 and the scale has jumped to 2.
    const Case cases[] = {{0.0f, {-1, 0, 0}, 1},   {0.25f, {0, 0, 0}, 1},   {0.5f, {1, 0, 0}, 1},
                          {0.7f, {1, 0.8f, 0}, 1}, {0.8f, {1, 1.2f, 0}, 2}, {1.0f, {1, 2, 0}, 2}};
    for (const Case& c : cases) {
        animator.Play("BGR_Mirror", 0, c.Normalised);
        // Pose() is called directly instead of updating the scene, so no time passes and the
        // sampled moment is exact.
        renderer->Pose();
        // The addresses are compared: the renderer uses the package's own animation, not a copy.
        ASSERT_EQ(renderer->PosedAnimation(), &anim);
        EXPECT_FLOAT_EQ(renderer->PosedTime(), c.Normalised * 2.0f);
        ExpectNear(p.bone->GetTransform().LocalPosition, c.Position, "translation");
        ExpectNear(glm::vec3(anim.Samplers[0].Sample(c.Normalised * 2.0f, false)), c.Position,
                   "sampler");
        ExpectNear(p.bone->GetTransform().LocalScale, glm::vec3(c.Scale), "scale");
    }
}

TEST(ModelRendererTest, SkinnedVerticesFollowTheBone) {
    Posed p;
    ASSERT_NE(p.bone, nullptr);
    auto& animator = p.root->AddComponent<Animator>();
    animator.States = p.pkg->FindController(std::string(kPackage) + "_controller")->States;
    animator.Play("BGR_Mirror", 0, 1.0f); // bone at (1, 2, 0), scaled twice
    auto* renderer = p.root->GetComponent<ModelRenderer>();
    renderer->Pose();
    // One draw for the one primitive, carrying a matrix for the skin's one joint.
    const auto draws = renderer->Draws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].Joints.size(), 1u);
    std::vector<glm::vec3> positions, normals;
    ModelRenderer::WorldVertices(draws[0], positions, normals);
    const auto& bind = draws[0].Primitive->Positions;
    // A vertex is scaled about the bone, moved with the bone and then placed with the model. A
    // bind position of (0.5, 0.5, 0.5) ends at (2, 3, -4).
    for (size_t i = 0; i < positions.size(); ++i)
        ExpectNear(positions[i], glm::vec3(0, 0, -5) + glm::vec3(1, 2, 0) + 2.0f * bind[i],
                   "skinned");
    // A state set after the pose draws at once, and drawing moves no bone.
    animator.Play("BGR_Mirror", 0, 0.0f);
    // Draws() samples the Animator as it stands now, at time 0 with position (-1, 0, 0) and scale
    // 1, without another Pose().
    ModelRenderer::WorldVertices(renderer->Draws().at(0), positions, normals);
    ExpectNear(positions[0], glm::vec3(0, 0, -5) + glm::vec3(-1, 0, 0) + bind[0], "drawn now");
    ExpectNear(p.bone->GetTransform().LocalPosition, {1, 2, 0}, "the bone as last posed");
    // An inactive object contributes no draws, though its renderer still exists.
    p.root->SetActive(false);
    EXPECT_TRUE(renderer->Draws().empty());
}

TEST(ModelRendererTest, ACopyOfTheModelPosesItsOwnBones) {
    Posed p;
    ASSERT_NE(p.root, nullptr);
    // The copied renderer has to refer to the copied bones; if it kept pointing at the first
    // model's, posing the copy would move the original.
    GameObject& copy = p.scene.Instantiate(*p.root, p.scene.Root());
    auto& animator = copy.AddComponent<Animator>();
    animator.States = p.pkg->FindController(std::string(kPackage) + "_controller")->States;
    // Half of 2 s is 1 s, where the movement key is (1, 0, 0).
    animator.Play("BGR_Mirror", 0, 0.5f);
    copy.GetComponent<ModelRenderer>()->Pose();
    ExpectNear(copy.FindOrNull("Joints/Root_M")->GetTransform().LocalPosition, {1, 0, 0}, "copy");
    ExpectNear(p.bone->GetTransform().LocalPosition, {0, 0, 0}, "original untouched");
}

// Both components come from scene JSON. A colour may be a hex text or a list of numbers, and a
// single number as size applies to all three axes.
TEST(EffectsTest, SceneFilesNameParticleEffectsAndPrimitives) {
    ComponentRegistry registry;
    RegisterEngineComponents(registry);
    Scene scene("Battle");
    auto added = AddObjectsFromJson(scene, R"({"objects": [
        {"name": "Hit", "components": [{"type": "ParticleEffect", "duration": 0.5,
            "color": "#ff8000", "count": 12, "playOnAwake": true, "destroyOnEnd": true}]},
        {"name": "Bullet", "components": [{"type": "PrimitiveRenderer", "shape": "Sphere",
            "color": [1, 1, 0], "size": 0.1}]}]})",
                                    registry);
    ASSERT_FALSE(added.IsError()) << added.GetError().Message;
    auto* prim = scene.FindOrNull("/Bullet")->GetComponent<PrimitiveRenderer>();
    ASSERT_NE(prim, nullptr);
    EXPECT_EQ(prim->Shape, PrimitiveShape::Sphere);
    ExpectNear(prim->Size, glm::vec3(0.1f), "size");
    auto* fx = scene.FindOrNull("/Hit")->GetComponent<ParticleEffect>();
    ASSERT_NE(fx, nullptr);
    scene.Activate();
    // playOnAwake starts the effect on activation, before the first update.
    EXPECT_TRUE(fx->Playing());
    scene.Update(0.1f);
    const auto particles = fx->Particles();
    ASSERT_EQ(particles.size(), 12u);
    // After 0.1 s all 12 particles have left the centre, each by more than 0.05.
    for (const auto& part : particles) EXPECT_GT(glm::length(part.Position), 0.05f);
    // This brings the effect to 0.6 s, past its duration of 0.5 s.
    scene.Update(0.5f);
    EXPECT_FALSE(fx->Playing());
    // The object is removed at the end of the frame, not during the update, so fx may be read
    // above but not after this call.
    scene.EndFrame();
    EXPECT_EQ(scene.FindOrNull("/Hit"), nullptr); // destroyed at its end

    // A shape name that is not known is an error while loading, not a fallback to some default
    // shape.
    Scene bad("Bad");
    EXPECT_TRUE(
        AddObjectsFromJson(
            bad,
            R"({"objects": [{"name": "X", "components": [{"type": "PrimitiveRenderer", "shape": "Cone"}]}]})",
            registry)
            .IsError());
}

TEST(GyroscopeTest, TheCameraTurnsByTheScriptedAnglesAfterTheFixedCorrection) {
    sensors::ScriptedGyroscope gyro;
    // glm takes w first, so this is half a turn about z. It is multiplied on the right, so it acts
    // before the attitude and leaves a vector along z unchanged.
    const glm::quat rot(0.0f, 0.0f, 0.0f, 1.0f); // (x, y, z, w) = (0, 0, 1, 0)
    const glm::vec3 forward(0, 0, -1);
    ExpectNear((gyro.Attitude() * rot) * forward, forward, "level");
    gyro.SetDegrees(30, 0, 0);
    // A pitch of 30 degrees lifts the view: y is sin 30 = 0.5 and z is -cos 30 = -0.866.
    ExpectNear((gyro.Attitude() * rot) * forward, {0, 0.5f, -0.8660254f}, "pitch up");
    gyro.SetDegrees(0, 90, 0);
    // A positive yaw turns left, so 90 degrees takes the view from -z to -x.
    ExpectNear((gyro.Attitude() * rot) * forward, {-1, 0, 0}, "yaw left");
    gyro.SetDegrees(0, 0, 0);
    // Turn adds to the present angles. The pitch of 120 is held at 89, just short of straight up,
    // and the yaw of 10 passes unchanged.
    gyro.Turn(120, 10);
    EXPECT_FLOAT_EQ(gyro.Degrees().x, 89.0f);
    EXPECT_FLOAT_EQ(gyro.Degrees().y, 10.0f);

    EXPECT_TRUE(gyro.Enable(true));
    EXPECT_TRUE(gyro.Enabled());
    sensors::ScriptedGyroscope none;
    // Without the device Enable reports failure and the enabled state stays off, so a caller can
    // rely on either answer.
    none.Present = false;
    EXPECT_FALSE(none.Available());
    EXPECT_FALSE(none.Enable(true));
    EXPECT_FALSE(none.Enabled());
}

} // namespace
} // namespace skv
