// Tracking a ghost on the controller: starting and stopping, the refund after
// a failure, hiding the other ghosts, ghost taps on and off, and the server's
// answers (AnimationPlan, NoAnimationPlan).
#include "core/connection.h"

#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "hunt/bait_support.h"
#include "hunt/ghost_json.h"
#include "hunt/ghost_profile.h"
#include "hunt/hunt_setup.h"
#include "hunt/track_momo.h"
#include "hunt/tracking_dialogs.h"
#include "net/outbound.h"

#include <unordered_set>

namespace skv {

namespace {

// Keeps the tracking state, the model package and the compass and arrow in step while a ghost is
// tracked and let go. Starting a track fills Tracking.GhostInTrack, sets Battle.TrackGhost and
// sends an order. The server's answer either brings a plan, which is stored and leads on to the
// model package, or none, which ends the track through UndoTrackGhostSoft with a dialog and a
// refund. Battle.TrackGhost is what tells an answer to a live track from a late one.
std::string SquadName(Connection& c) {
    auto group = c.GetGamerGroup();
    return group && group->GroupName ? *group->GroupName : std::string();
}

std::string OwnName(Connection& c) {
    auto gamer = c.GetGamer();
    return gamer && gamer->GamerName ? *gamer->GamerName : std::string();
}

void SetRefActive(Connection& c, const char* name, bool active) {
    if (GameObject* o = c.Ref(name)) o->SetActive(active);
}

// Unloads the model package and, unless `packageOnly`, destroys what was
// made from it. A download still under way is dropped when it ends.
void ReleaseBundle(Connection& c, bool packageOnly = false) {
    // The number changes on every call, even with no package loaded, because it is what outdates a
    // download still under way.
    ++c.Tracking.BundleRequest;
    if (!packageOnly) {
        // An object already waiting to be destroyed is not destroyed twice. The pointers are
        // cleared in either case, so none is left pointing at something gone.
        if (c.Tracking.SkelvoraBattleScene && !c.Tracking.SkelvoraBattleScene->IsPendingDestroy())
            c.GetScene().Destroy(*c.Tracking.SkelvoraBattleScene);
        c.Tracking.SkelvoraBattleScene = nullptr;
        c.Tracking.SkelvoraAnimator = nullptr;
        c.Tracking.Root_M = nullptr;
    }
    c.Tracking.bundlePackage.reset();
    // The name is logged before it is cleared, so a second release with nothing loaded logs
    // nothing.
    if (c.Tracking.bundle) {
        SKV_LOG_INFO("model package {} unloaded", *c.Tracking.bundle);
        c.Tracking.bundle.reset();
    }
}

void OnNoAnimationPlan(Connection& c, const ActionToTake&) {
    SKV_LOG_INFO("NoAnimationPlan");
    c.UndoTrackGhostSoft();
}

void OnLoadSkelvoraBundle(Connection& c, const ActionToTake& a) {
    const std::string plan = a.Parameter1.value_or("");
    // The track may have been undone before its answer came. Without this check the plan would be
    // written into a cleared GhostInTrack and a package fetched for no ghost.
    if (!c.Battle.TrackGhost) {
        SKV_LOG_INFO("AnimationPlan {} arrived with no ghost tracked; ignored", plan);
        return;
    }
    // DoTrackGhost raises the loading notice in the same case in which it sets EnterBattle, so the
    // notice comes down under that flag.
    if (c.Battle.EnterBattle) {
        SetRefActive(c, "MomoPanelLoading", false);
        SetRefActive(c, "MomoTrackPanel", false);
    }
    c.Tracking.GhostInTrack.AnimationPlan = plan;
    SKV_LOG_INFO("AnimationPlan {} for {}", plan, c.Tracking.GhostInTrack.GhostId);
    c.GetSkelvoraBundle1(c.Tracking.GhostInTrack.GhostId, false);
}

} // namespace

void ShowTrackingDialog(Connection& c, DialogKind kind) {
    GameObject* box = c.Ref("SkelvoraBustedDBox");
    auto* dialog = box ? box->GetComponent<SystemMessageSkel>() : nullptr;
    const DialogSpec& spec = DialogSpecFor(kind);
    // Logged before the null check, so a message that has no dialog box to appear in still leaves
    // a trace.
    SKV_LOG_INFO("dialog {} / {}", spec.Title, spec.Message);
    if (dialog) ShowDialog(*dialog, kind);
}

void AddTrackingActions(DispatchTable& table) {
    table.Add(actions::NoAnimationPlan, OnNoAnimationPlan);
    table.Add(actions::LoadSkelvoraBundle, OnLoadSkelvoraBundle);
}

void Connection::DisbaleClickingMomoAndGoodMomo() {
    GameObject* o = Ref("SkelvoraClickGO");
    if (auto* tap = o ? o->GetComponent<SkelvoraClicked>() : nullptr) tap->DontCheck = true;
}

void Connection::EnableClickingMomoAndGoodMomo(bool force) {
    GameObject* o = Ref("SkelvoraClickGO");
    auto* tap = o ? o->GetComponent<SkelvoraClicked>() : nullptr;
    if (!tap) return;
    GameObject* panel = Ref("MomoTrackPanel");
    // Without force, taps stay off while the track panel is showing. A scene without that panel
    // counts as one where it is closed.
    if (force || !panel || !panel->ActiveInHierarchy()) tap->DontCheck = false;
}

void Connection::KeepTrackGhostOnly(const std::string& ghost) {
    // Ghosts held by an operational bait stay visible beside the tracked one. Their ids are copied
    // out under the bait lock, which is released before the map is walked.
    std::unordered_set<std::string> held;
    if (auto gamer = GetGamer()) {
        std::lock_guard lock(Locks.LockBait);
        for (const Bait& b : gamer->Baits)
            if (b.BaitStatus == "Operational" && b.CapturedGhostId) held.insert(*b.CapturedGhostId);
    }
    GameObject* mapObject = Ref("map");
    if (!mapObject) return;
    for (size_t i = 0; i < mapObject->ChildCount(); ++i) {
        GameObject& child = mapObject->Child(i);
        // A marker's object name is its ghost's id, and both comparisons rest on that. Children
        // with another tag are left as they are.
        if (child.Tag() != "Momo" || child.Name() == ghost || held.contains(child.Name())) continue;
        if (child.ActiveSelf()) child.SetActive(false);
    }
}

void Connection::DoTrackGhost(const std::string& ghostid, int ghost_weight,
                              const std::string& ghost_level, const std::string& ghost_difficulty,
                              int ghost_power, int reward_coins,
                              const std::optional<Bottle>& bottle_battle, bool enter_battle) {
    if (enter_battle) {
        // A call with enter_battle false leaves an EnterBattle that is already true unchanged; the
        // two undo methods clear it.
        Battle.EnterBattle = true;
        SetRefActive(*this, "MomoPanelLoading", true);
    }
    // Drops the previous ghost's model and outdates its download, so neither can turn up under the
    // new ghost.
    ReleaseBundle(*this);
    // Bait_Track_BattlScene passes this same field by reference, so there it is assigned to itself
    // and the bottle stays. Clearing the field earlier in this method would empty the parameter
    // too.
    Tracking.bottleForBattle = bottle_battle;
    KeepTrackGhostOnly(ghostid);
    SetRefActive(*this, "Compass", true);
    SetRefActive(*this, "DarkCompass", true);
    SetRefActive(*this, "Arrow", true);
    TrackedGhost& g = Tracking.GhostInTrack;
    g.GhostId = ghostid;
    g.GhostWeight = ghost_weight;
    g.GhostLevel = ghost_level;
    g.Difficulty = ghost_difficulty;
    g.GhostPower = ghost_power;
    g.GhostPowerDuringBattleScene = ghost_power;
    g.RewardCoins = reward_coins;
    Battle.TrackGhost = true;
    const std::string own = OwnName(*this);
    // The player's name, or nothing without a gamer, followed by a random id. The same id goes
    // into the message and to SendTracked.
    const std::string orderId = own + Link.OrderIds.GenerateNewRandomId();
    SendTracked(orderId, outbound::TrackGhost(orderId, ghostid, SquadName(*this), own));
}

// Unlike DoTrackGhost, this takes no reward or bottle and leaves the dark compass, the loading
// notice and the model package alone; it shows the untrack button instead.
void Connection::DoTrackGoodGhost(const std::string& ghostid, int ghost_weight,
                                  const std::string& ghost_level,
                                  const std::string& ghost_difficulty, int ghost_power) {
    KeepTrackGhostOnly(ghostid);
    SetRefActive(*this, "Compass", true);
    SetRefActive(*this, "Arrow", true);
    SetRefActive(*this, "UntrackButton", true);
    TrackedGhost& g = Tracking.GhostInTrack;
    g.GhostId = ghostid;
    g.GhostWeight = ghost_weight;
    g.GhostLevel = ghost_level;
    g.Difficulty = ghost_difficulty;
    g.GhostPower = ghost_power;
    Battle.TrackGhost = true;
    const std::string orderId = Link.OrderIds.GenerateNewRandomId();
    SendTracked(orderId,
                outbound::TrackGoodGhost(orderId, ghostid, SquadName(*this), OwnName(*this)));
}

void Connection::Bait_Track_BattlScene(const std::string& ghostid) {
    DisbaleClickingMomoAndGoodMomo();
    const GhostIdFields f = SplitGhostId(ghostid);
    // A level outside the table gives 0 coins and the track still goes ahead; level "8" gives
    // 3000.
    const int reward = RewardCoinsForLevel(f.Level).value_or(0);
    const std::string difficulty =
        DifficultyFor(f.Difficulty) ? f.Difficulty : std::string(kNormalDifficulty);
    DoTrackGhost(ghostid, f.Weight, f.Level, difficulty, f.Power, reward, Tracking.bottleForBattle,
                 false);
}

void Connection::UndoTrackGhost() {
    const std::string own = OwnName(*this);
    const std::string orderId = own + Link.OrderIds.GenerateNewRandomId();
    ReleaseBundle(*this);
    Battle.BundleReady = false;
    Battle.EnterBattle = false;
    // The order needs the ghost's id, so it must be built before GhostInTrack is cleared below.
    SendTracked(orderId, outbound::UnTrackGhost(orderId, Tracking.GhostInTrack.GhostId,
                                                SquadName(*this), own));
    SetRefActive(*this, "Compass", false);
    SetRefActive(*this, "DarkCompass", false);
    SetRefActive(*this, "Arrow", false);
    Battle.HasVisual = false;
    Tracking.GhostInTrack.Clear();
    // Not forced, so an open track panel keeps taps off.
    EnableClickingMomoAndGoodMomo(false);
    Battle.TrackGhost = false;
    Battle.NotFlatMobile = false;
    if (GameObject* notice = Ref("MobileNotFlatPanel"); notice && notice->ActiveSelf())
        notice->SetActive(false);
    // The loading notice of a battle that will not come goes too.
    SetRefActive(*this, "MomoPanelLoading", false);
}

// Ends a track without sending an untrack order, for the case where the server itself has answered
// that there is no plan.
void Connection::UndoTrackGhostSoft() {
    Battle.BundleReady = false;
    // Only the package goes; the battle scene object and the pointers set with it are kept.
    ReleaseBundle(*this, true);
    Battle.EnterBattle = false;
    Battle.HasVisual = false;
    SetRefActive(*this, "Arrow", false);
    SetRefActive(*this, "Compass", false);
    SetRefActive(*this, "DarkCompass", false);
    Tracking.GhostInTrack.Clear();
    SetRefActive(*this, "MomoPanelLoading", false);
    // Reads and clears the flag in one step. A second NoAnimationPlan for the same track then
    // finds false and leaves below, with no second dialog and no second refund.
    const bool wasTracking = std::exchange(Battle.TrackGhost, false);
    if (!wasTracking) return;
    ShowTrackingDialog(*this, DialogKind::RefundBattleDidNotOpen);
    CreditBaitRefund(*this);
}

} // namespace skv
