// Connection: the tracked ghost's model package. Its name and address, the
// download through the engine's HTTP layer (three tries in a row at most),
// building the model from the bytes, and what the battle needs on it.
#include "hunt/bundle_loader.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/http/http_client.h"
#include "engine/model3d/model_package.h"
#include "engine/model3d/model_renderer.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "hunt/bait_support.h"
#include "hunt/battle_components.h"
#include "hunt/battle_rules.h"
#include "net/outbound.h"

#include <algorithm>
#include <stdexcept>

namespace skv {

namespace {

// Tries after the first failure: a package is tried three times in a row.
constexpr int kBundleRetries = 2;
// The plans that TestGetGhosts goes through, one package for each.
const std::vector<std::string> kPlans = {"BGR",        "BGR_Mirror", "GRB",
                                         "GRB_Mirror", "RBG",        "RBG_Mirror"};

// The raw fraction is stored even when there is no label. Only the text is clamped and cut to
// whole percent, so 0.426 shows 42% and 1.2 shows 100%.
void ShowProgress(Connection& c, float fraction) {
    c.Tracking.BundleProgress = fraction;
    GameObject* notice = c.Ref("MomoPanelLoading");
    GameObject* label = notice ? notice->FindChildOrNull("txtLoading") : nullptr;
    if (auto* text = label ? label->GetComponent<Text>() : nullptr)
        text->Value = "Loading the skelvora... " +
                      std::to_string(static_cast<int>(std::clamp(fraction, 0.0f, 1.0f) * 100)) +
                      "%";
}

void ReportBundleError(Connection& c, const std::string& package, const std::string& error) {
    SKV_LOG_WARN("model package {}: {}", package, error);
    c.SendToGameServer(outbound::XrorrSkelvoraBundle(OwnCallSign(c), package, error));
}

} // namespace

ErrorOr<void> BuildBattleModel(Connection& c, const std::string& package,
                               std::span<const std::uint8_t> bytes) {
    // Size is checked before parsing, so an oversized package costs no parsing work.
    if (bytes.size() > kMaxModelPackageBytes) return Error::From("the package is too large");
    auto loaded = LoadModelPackage(bytes);
    if (loaded.IsError()) return loaded.GetError();
    std::shared_ptr<const ModelPackage> pkg = loaded.Value();
    if (!pkg->HasModel(package)) return Error::From("no model named " + package);
    // A package must hold a model with its own name and a controller of that name plus
    // "_controller".
    const AnimatorController* controller = pkg->FindController(package + "_controller");
    if (!controller) return Error::From("no controller named " + package + "_controller");
    // From here on a failure leaves these two fields set, and the caller has to reset them, as
    // GetSkelvoraBundle1 does.
    c.Tracking.bundlePackage = pkg;
    c.Tracking.bundle = package;
    GameObject* model =
        InstantiateModel(c.GetScene(), pkg, package, kGhostModelPosition, glm::quat(1, 0, 0, 0));
    if (!model) return Error::From("the model could not be made");
    return WireBattleModel(c, *model, controller->States, controller->FinalState);
}

// Takes the states by value because it rewrites them; the package's own list is const. On an error
// the model is destroyed and Tracking gets no pointer to it.
ErrorOr<void> WireBattleModel(Connection& c, GameObject& model, std::vector<AnimState> states,
                              const std::string& finalState) {
    const std::string& plan = c.Tracking.GhostInTrack.AnimationPlan;
    GameObject* bone = model.FindOrNull("Joints/Root_M");
    // The plan chosen for the tracked ghost must exist as a state name: plan "GRB" needs a state
    // called "GRB".
    const bool hasPlan = std::any_of(states.begin(), states.end(),
                                     [&](const AnimState& s) { return s.Name == plan; });
    if (!bone || !hasPlan) {
        c.GetScene().Destroy(model);
        return Error::From(!bone ? "no Joints/Root_M bone" : "no animation state " + plan);
    }
    c.Tracking.SkelvoraBattleScene = &model;
    Animator* animator = model.GetComponent<Animator>();
    if (!animator) animator = &model.AddComponent<Animator>();
    // The final state's end is left for a state of no animation: that exit
    // ends the battle.
    const std::string ended = finalState + "\x1f"
                                           "ended";
    // No state may loop, or it would never end. Only the final one gets a new successor: with
    // final state "Fall", leaving "Fall" for the added state fires the exit handler.
    for (AnimState& s : states) {
        s.Loop = false;
        if (s.Name == finalState) s.Next = ended;
    }
    // Added after the loop, so the changes made there don't reach it.
    states.push_back(AnimState{ended, 1.0f, true, {}});
    animator->States = std::move(states);
    // finalState is captured by copy since the reference ends with this call. The Connection is
    // captured by reference and must outlive the animator.
    animator->OnStateExit = [&c, finalState](int, const std::string& left) {
        if (left == finalState) c.EndOfBattleScene();
    };
    c.Tracking.SkelvoraAnimator = animator;
    // The hit handler and its box sit on the bone rather than on the model's root, so they move
    // with the animated body.
    auto& hits = bone->AddComponent<HitByFeelowAttackers>();
    hits.Blood = c.Ref("Blood");
    auto& box = bone->AddComponent<BoxCollider>();
    box.Center = kGhostColliderCenter;
    box.Size = kGhostColliderSize;
    c.Tracking.Root_M = bone;
    // Set last, when model, animator and collider are all in place.
    c.Battle.BundleReady = true;
    return {};
}

void Connection::GetSkelvoraBundle1(const std::string& ghost_id, bool test) {
    (void)test; // no effect
    // The old model goes before anything can fail, and its three pointers are cleared with it, so
    // an early return leaves none of them pointing at a destroyed object.
    if (Tracking.SkelvoraBattleScene && !Tracking.SkelvoraBattleScene->IsPendingDestroy())
        GetScene().Destroy(*Tracking.SkelvoraBattleScene);
    Tracking.SkelvoraBattleScene = nullptr;
    Tracking.SkelvoraAnimator = nullptr;
    Tracking.Root_M = nullptr;
    // The plan is read from Tracking here and again when the model is wired, so it must be set
    // before the call and stay unchanged until the answer.
    const std::string package = PackageName(ghost_id, Tracking.GhostInTrack.AnimationPlan);
    http::HttpClient* http = GetScene().HasServices() ? GetScene().GetServices().Http : nullptr;
    const std::string base = Game ? Game->Settings.PackageContainerUrl : std::string();
    if (!http || base.empty()) {
        ReportBundleError(*this, package,
                          !http ? "no HTTP client" : "no model-package container configured");
        return;
    }
    // The address carries the access query: never logged.
    const std::string url = PackageUrl(base, package, Game->Settings.PackageAccessQuery);
    SKV_LOG_INFO("model package {}: downloading", package);
    // Each call takes a new number, which retires the earlier ones: if request 5 starts while 4 is
    // loading, the answer and progress of 4 are ignored.
    const uint64_t request = ++Tracking.BundleRequest;
    std::weak_ptr<const void> alive = Life.Watch();
    ShowProgress(*this, 0.0f);
    http->Get(
        url,
        [this, alive, request, ghost_id, package](const http::Response& r) {
            // Lifetime comes first, because the second test already reads a member through this.
            if (alive.expired() || request != Tracking.BundleRequest) return;
            if (!r.Success) {
                SKV_LOG_WARN("model package {}: {} {}", package, r.Status, r.Reason);
                // With the counter at 0, the first and second failures raise it to 1 and 2 and try
                // again; the third finds 2 and stops.
                if (Tracking.NoErrorLoadingSkelvoraBundle >= kBundleRetries) return;
                ++Tracking.NoErrorLoadingSkelvoraBundle;
                GetSkelvoraBundle1(ghost_id, false);
                return;
            }
            // Reset once the download succeeds, before the build, so a package that can't be built
            // is reported and not fetched again.
            Tracking.NoErrorLoadingSkelvoraBundle = 0;
            ShowProgress(*this, 1.0f);
            // A view of the response body, not a copy; it is good only while r exists.
            const std::span<const std::uint8_t> bytes(
                reinterpret_cast<const std::uint8_t*>(r.Body.data()), r.Body.size());
            if (auto built = BuildBattleModel(*this, package, bytes); built.IsError()) {
                // Undoes what BuildBattleModel may have stored before it failed.
                Tracking.bundlePackage.reset();
                Tracking.bundle.reset();
                ReportBundleError(*this, package, built.GetError().Message);
                return;
            }
            SKV_LOG_INFO("model package {}: ready", package);
        },
        [this, alive, request](const http::Progress& p) {
            // A total of 0 gives nothing to divide by, so the last shown percentage stays.
            if (alive.expired() || request != Tracking.BundleRequest || p.Total == 0) return;
            ShowProgress(*this, static_cast<float>(p.Received) / static_cast<float>(p.Total));
        });
}

void Connection::TestGetGhosts() {
    const std::string character = "the housekeeper";
    // The plan is set before each call because the package name is built from it. Each call also
    // retires the request before it, and the last plan, RBG_Mirror, stays in Tracking afterwards.
    for (const std::string& plan : kPlans) {
        SKV_LOG_INFO("Character:{}", character);
        SKV_LOG_INFO("Download Move:{}", plan);
        Tracking.GhostInTrack.AnimationPlan = plan;
        GetSkelvoraBundle1(character + "_0_100_N1_1_10", false);
    }
}

} // namespace skv
