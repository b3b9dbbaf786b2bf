// Connection: the battle scene. Opening it at visual contact, starting the
// ghost's animation on the server's time line, shots and the hits of others,
// the end of the animation against the server's decision, the results, the
// way back to the map and the battle records.
#include "core/connection.h"

#include "core/game_context.h"
#include "engine/anim/animator.h"
#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/sensors/sensors.h"
#include "hunt/bait_support.h"
#include "hunt/battle_components.h"
#include "hunt/battle_rules.h"
#include "hunt/tracking_dialogs.h"
#include "model/backend_records.h"
#include "net/outbound.h"
#include "ui/audio_system.h"
#include "ui/system_message_skel.h"

#include <mutex>
#include <stdexcept>

namespace skv {

namespace {

// Carries a battle from visual contact to its record. GamerHasVisual copies the AR rig and places
// the ghost; server messages, routed by the table AddBattleActions fills, then start the
// animation, move the energy bar and announce a capture. The server's GhostCaptured and the local
// EndOfBattleScene can come in either order, so YouWon, BackToMainIsOnMe and
// WaitingServerToSayIWon, set under LockWining, tell the later one what is already done.
// BackToMainAfterBattleScene tears the scene down but leaves the tracked ghost's record alone,
// since records, dialogs and payment still read it.
constexpr glm::vec3 kFirstModelPosition{500.0f, -8.0f, 54.0f};
// The packages are glTF: Y up, facing +Z. Before this engine's cameras, which
// look down -Z, such a model stands facing the first hunter unturned (the
// (-90, 180, 0) of a Z-up model would lay it on its back).
const glm::quat kFirstModelTurn{1.0f, 0.0f, 0.0f, 0.0f};
constexpr int kArCameraAttempts = 3;
// Battle records are dated a little before the moment they are written.
constexpr auto kBattleDateBack = std::chrono::seconds(33);

std::string SquadOf(Connection& c) {
    auto group = c.GetGamerGroup();
    return group && group->GroupName ? *group->GroupName : std::string();
}

void SetActiveRef(Connection& c, const char* name, bool active) {
    if (GameObject* o = c.Ref(name)) o->SetActive(active);
}

// An object whose destruction is pending can still be reached through its pointer, so a null check
// alone does not tell whether the scene is open.
bool Alive(const GameObject* o) { return o && !o->IsPendingDestroy(); }

// Null once the rig is gone, which turns a late change of the energy bar into a no-op.
Gyro* RigGyro(Connection& c) {
    return Alive(c.Battle.ARCamera) ? c.Battle.ARCamera->GetComponent<Gyro>() : nullptr;
}

bool AttackersJoined(Connection& c) {
    std::lock_guard lock(c.Locks.LockPeers);
    return !c.Battle.Attackers.empty();
}

void ClearAttackers(Connection& c) {
    std::lock_guard lock(c.Locks.LockPeers);
    c.Battle.Attackers.clear();
}

SystemMessageSkel* MainDialog(Connection& c) {
    GameObject* box = c.Ref("SkelvoraBustedDBox");
    return box ? box->GetComponent<SystemMessageSkel>() : nullptr;
}

// The player's working bait that holds the tracked ghost has done its job:
// deleted at the backend, out of the profile, its marker gone.
void RemoveBaitHoldingGhost(Connection& c) {
    auto gamer = c.GetGamer();
    if (!gamer) return;
    const std::string& ghost = c.Tracking.GhostInTrack.GhostId;
    // The bait is copied out before it is erased, so that saving, removing the marker and the
    // backend request run after LockBait is released.
    std::optional<Bait> done;
    {
        std::lock_guard lock(c.Locks.LockBait);
        for (auto it = gamer->Baits.begin(); it != gamer->Baits.end(); ++it) {
            // Only the plain "Operational" status counts here, which is narrower than
            // IsWorkingBait.
            if (it->BaitStatus != bait_status::Operational || it->CapturedGhostId != ghost)
                continue;
            // A bait without a marker on the map is passed over and stays in the profile.
            if (!c.GetMarker(it->BaitName.value_or(""))) continue;
            done = *it;
            gamer->Baits.erase(it);
            break;
        }
    }
    if (!done) return;
    SaveGamerProfile(c);
    c.RemoveMarker(done->BaitName.value_or(""));
    c.DeleteBait(done->BaitId);
}

void IntoBattleMusic(Connection& c) {
    if (AudioSystem* music = MusicOf(c)) music->IntoBattleScene();
}

// Plays the tracked ghost's plan at a normalised time.
void PlayPlan(Connection& c, float normalizedTime) {
    Animator* animator = c.Tracking.SkelvoraAnimator;
    if (!animator || !Alive(c.Tracking.SkelvoraBattleScene)) {
        SKV_LOG_WARN("battle: no ghost model to play {}", c.Tracking.GhostInTrack.AnimationPlan);
        return;
    }
    animator->Play(c.Tracking.GhostInTrack.AnimationPlan, 0, normalizedTime);
}

void AdjustRedBar(Connection& c, float value) {
    if (Gyro* gyro = RigGyro(c)) gyro->AdjustRedBar(value);
}

void ShowCamera(Connection& c) {
    if (Alive(c.Battle.ARCamera)) c.Battle.ARCamera->SetActive(true);
}

// The battle's moments are on the clock the session's rows use (the
// capture's end time comes from the receive thread), so durations agree.
SystemTime BattleClock(Connection& c) {
    // Without a network clock the game's own clock is used.
    return ToSystemTime(c.Link.NetworkNow ? c.Link.NetworkNow() : GetDateTime());
}

// B.3: where the animation starts, or the way out for a late-comer.
void StartOnServerTimeLine(Connection& c, const ActionToTake& a, bool fighter) {
    const float length = PlanLengthForLevel(c.Tracking.GhostInTrack.GhostLevel);
    // The server's time line is real time: the clock its offset was taken
    // against, not the game's (which runs ahead in a fast scripted run).
    const SystemTime networkNow = BattleClock(c);
    // The offset is in seconds and is cut to whole milliseconds: 1.25 adds 1250.
    const auto serverNow = networkNow + std::chrono::milliseconds(static_cast<std::int64_t>(
                                            c.ServerClock.SecondsDiffWithServer.load() * 1000.0));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(serverNow - c.Battle.time_first_scene)
            .count();
    const float power = a.Float_Parm;
    // The start still lies ahead: an elapsed of -2500 sets a countdown of 2.5 seconds. Nothing is
    // played here; StartBattleScene marks that the countdown is running.
    if (elapsed <= 0) {
        AdjustRedBar(c, power);
        ShowCamera(c);
        c.Battle.StartBattleScene = true;
        c.Battle.triget_anim_in = static_cast<float>(-elapsed) / 1000.0f;
        // Ends the NoFirst state, so a repeated start message does not remove a bait or start the
        // music again. The viewer's handler resets it itself before coming here.
        if (fighter) c.Battle.BattlerTyp = BattlerType::NotSet;
        return;
    }
    const double x = static_cast<double>(elapsed) / 1000.0;
    const LateStart join = JoinLate(x, length, fighter);
    if (join.TooLate) {
        SKV_LOG_INFO("battle: {:.3f} s of {:.3f} s gone; too late", x, length);
        // The scene is left first and the message shown afterwards, because
        // YouCameTooLateOnBattleScene clears the ghost's record and opens a dialog that belongs
        // over the map.
        c.BackToMainAfterBattleScene();
        c.YouCameTooLateOnBattleScene();
        return;
    }
    AdjustRedBar(c, power);
    ShowCamera(c);
    PlayPlan(c, join.NormalizedTime);
    // Someone who joins late has the battle's duration counted from the moment of joining, not
    // from the server's start time.
    c.Battle.BattleSceneBeginTime = BattleClock(c);
    c.Battle.BattleSceneRunning = true;
    if (fighter) c.Battle.BattlerTyp = BattlerType::NotSet;
}

void OnStartBattleSceneAsSecond(Connection& c, const ActionToTake& a) {
    // The start message can arrive after the scene was left; without this check it would switch
    // the battle's controls on over the map.
    if (!Alive(c.Battle._AR_Holder)) {
        SKV_LOG_WARN("StartFirstScene with no battle scene open; ignored");
        return;
    }
    for (const char* name : {"AttackRight", "AttackLeft", "LifeBar"}) SetActiveRef(c, name, true);
    // NoFirst is set by GamerHasVisual for a hunter who joins a ghost already seen. The first
    // hunter's bait and music were dealt with when the scene opened, so they are skipped here.
    if (c.Battle.BattlerTyp == BattlerType::NoFirst) {
        RemoveBaitHoldingGhost(c);
        IntoBattleMusic(c);
    }
    StartOnServerTimeLine(c, a, true);
}

void OnStartBattleSceneAsViewer(Connection& c, const ActionToTake& a) {
    if (!Alive(c.Battle._AR_Holder)) {
        SKV_LOG_WARN("BattleViewer with no battle scene open; ignored");
        return;
    }
    // Kept until the results: a viewer gets no "MISSED!" or squad dialog, and unlike a fighter
    // gets no attack buttons here.
    c.Battle.BattleViewer = true;
    SetActiveRef(c, "txtViewMode", true);
    SetActiveRef(c, "LifeBar", true);
    if (c.Battle.BattlerTyp == BattlerType::NoFirst) {
        c.Battle.BattlerTyp = BattlerType::NotSet;
        IntoBattleMusic(c);
    }
    StartOnServerTimeLine(c, a, false);
}

// Null without a ghost model or its root bone, in which case the three hit handlers drop the
// message and leave the energy bar as it is.
HitByFeelowAttackers* BoneHits(Connection& c) {
    if (!c.Tracking.SkelvoraAnimator || !Alive(c.Tracking.Root_M)) return nullptr;
    return c.Tracking.Root_M->GetComponent<HitByFeelowAttackers>();
}

void OnGhostHitAttackers(Connection& c, const ActionToTake& a) {
    HitByFeelowAttackers* hits = BoneHits(c);
    if (!hits) return;
    hits->MyFellowAttackersHitGhost();
    // A positive value from the server sets the bar to the energy left, which also corrects a bar
    // that has drifted; zero or less takes off one point.
    AdjustRedBar(c, a.Float_Parm);
}

void OnGhostHitForViewers(Connection& c, const ActionToTake&) {
    HitByFeelowAttackers* hits = BoneHits(c);
    if (!hits) return;
    hits->ShowGhostHitForViewers();
    // No energy is taken from this message, so 0 asks for a step of one point.
    AdjustRedBar(c, 0.0f);
}

void OnGhostHitFromGroup(Connection& c, const ActionToTake&) {
    HitByFeelowAttackers* hits = BoneHits(c);
    if (!hits) return;
    hits->MyFellowAttackersHitGhost();
    AdjustRedBar(c, 0.0f);
}

void OnGhostCaptured(Connection& c, const ActionToTake& a) {
    const std::string ghost = a.Parameter.value_or("");
    const std::string who = a.Paramater2.value_or("");
    // Only the battle under way: a capture after its result, or of another
    // ghost, pays nothing and fills no bottle.
    const bool inBattle =
        Alive(c.Battle._AR_Holder) || c.Battle.WaitingServerToSayIWon || c.Battle.BackToMainIsOnMe;
    // The scene may be closed by the time the decision comes: after EndOfBattleScene the two flags
    // still show that this battle is waiting for it.
    if (ghost.empty() || ghost != c.Tracking.GhostInTrack.GhostId || !inBattle) {
        SKV_LOG_WARN("GhostCaptured for {} by {} outside its battle; ignored", ghost, who);
        return;
    }
    {
        // Shares the lock with EndOfBattleScene, so the end of the animation sees either a win or
        // no decision yet, never a half-changed state.
        std::lock_guard lock(c.Locks.LockWining);
        c.Battle.WaitingServerToSayIWon = false;
        c.Battle._waiting_time = 0.0f;
        c.Battle.YouWon = true;
    }
    c.RemoveMarker(ghost);
    // Written before IWonTheBattle, while the ghost's record and the number of shots are those of
    // this battle.
    c.AddNewBattle(true);
    // Only the player who made the capture fills a bottle and reports the group battle to the
    // backend; the others just count it on their side. AttackersJoined has to be asked before
    // IWonTheBattle, which empties the list.
    if (who == OwnCallSign(c)) {
        c.UpdateBottle();
        if (AttackersJoined(c)) c.AddNewGroupBattleIfFirst(true);
    } else if (AttackersJoined(c)) {
        c.AddNewGroupBattleIfNotFirst(true);
    }
    c.IWonTheBattle(who);
}

} // namespace

void AddBattleActions(DispatchTable& table) {
    table.Add(actions::StartBattleSceneAsSecond, OnStartBattleSceneAsSecond);
    table.Add(actions::StartBattleSceneAsViewer, OnStartBattleSceneAsViewer);
    table.Add(actions::GhostHitAttackers, OnGhostHitAttackers);
    table.Add(actions::GhostHitForViewers, OnGhostHitForViewers);
    table.Add(actions::GhostHitFromGroup, OnGhostHitFromGroup);
    table.Add(actions::GhostCaptured, OnGhostCaptured);
}

bool Connection::EnableGyro() { return Device.gyro && Device.gyro->Enable(true); }

void Connection::WireArCamera() {
    // A scene without services, or a device without a gyroscope, leaves Device.gyro as it was, and
    // EnableGyro then returns false if none is set.
    sensors::SensorSet* sensors =
        GetScene().HasServices() ? GetScene().GetServices().Sensors : nullptr;
    if (sensors && sensors->Gyro && sensors->Gyro->Available()) {
        Device.gyro = sensors->Gyro;
        (void)EnableGyro();
    }
    GameObject* holder = Ref("ARHolder");
    GameObject* camera = holder ? holder->FindChildOrNull("ARCamera") : nullptr;
    auto* gyro = camera ? camera->GetComponent<Gyro>() : nullptr;
    if (!gyro) return;
    // The rig's copies keep these; the live copy is its own container.
    gyro->MePlayer = this;
    gyro->RedBar = Ref("RedBar");
}

// --- A. Opening the scene ---

void Connection::GamerHasVisual(const std::string& ghost_status) {
    // A missing piece throws to the one handler below, which starts the whole setup again. The
    // steps must therefore stand being repeated after stopping halfway.
    try {
        SetActiveRef(*this, "MainScreen", false);
        SetActiveRef(*this, "MainCamera", false);
        SetActiveRef(*this, "MobileNotFlatPanel", false);
        // The tracking bar is the map's: the battle has its own controls.
        SetActiveRef(*this, "DarkCompass", false);
        Battle.NotFlatMobile = false;
        SetActiveRef(*this, "BattleScene", true);
        const bool hasGyro = EnableGyro();

        GameObject* model = Tracking.SkelvoraBattleScene;
        if (!Alive(model)) throw std::runtime_error("no ghost model");
        // A rig left from a failed attempt or an earlier opening goes first, otherwise two would
        // stand in the scene.
        if (Alive(Battle._AR_Holder)) GetScene().Destroy(*Battle._AR_Holder);
        GameObject* holder = Ref("ARHolder");
        if (!holder) throw std::runtime_error("no ARHolder");
        // A copy is used, so the template stays intact for the next battle and leaving the scene
        // destroys the copy alone.
        Battle._AR_Holder = &GetScene().Instantiate(*holder, GetScene().Root());
        Battle._AR_Holder->SetName("_AR_Holder");
        Battle._AR_Holder->SetActive(true);
        GameObject* camera = Battle._AR_Holder->FindChildOrNull("ARCamera");
        if (!camera) throw std::runtime_error("ARHolder has no ARCamera");
        Battle.ARCamera = camera;
        auto* gyro = camera->GetComponent<Gyro>();
        if (!gyro) throw std::runtime_error("ARCamera has no Gyro");
        gyro->RedBar = Ref("RedBar");
        // Fills the bar and sets the worth of one hit from this ghost's full power, so it has to
        // come before the server's energy values.
        gyro->SetScaleAndEnergyBar(static_cast<float>(Tracking.GhostInTrack.GhostPower));
        gyro->Skelvora = model;
        if (!gyro->cameraContainer) gyro->cameraContainer = Battle._AR_Holder;
        gyro->MePlayer = this;
        if (hasGyro) {
            sensors::Gyroscope* device = Device.gyro;
            // The function keeps a plain pointer to the sensor, which must outlive this rig.
            gyro->gyro = [device] { return device->Attitude(); };
        }
        // Without a gyroscope the rig still runs: it stays as it stands.
        if (!gyro->EnableGyro()) gyro->GyroEnabled = true;
        if (GameObject* light = Ref("ARLight"))
            GetScene().Instantiate(*light, *camera).SetActive(true);
        // The Target belongs to the fresh copy of the rig, so both fire buttons have to be pointed
        // at it again for each battle; the old one went with the previous rig.
        GameObject* target = camera->FindChildOrNull("Target");
        for (const char* name : {"AttackRight", "AttackLeft"})
            if (GameObject* button = Ref(name))
                if (auto* attack = button->GetComponent<Attack>()) attack->Target = target;
        DisbaleClickingMomoAndGoodMomo();

        // These two statuses mean another hunter came first. YouAreSecond makes Gyro release the
        // model from the camera at its next update, without waiting for a level phone, and the
        // contact is reported at once. Bait and music wait for the server's start message.
        if (ghost_status == "IV" || ghost_status == "IVT") {
            model->GetTransform().LocalRotation = EulerDegrees(0.0f, 180.0f, 0.0f);
            SetParentKeepWorld(*model, *camera);
            Battle.BattlerTyp = BattlerType::NoFirst;
            gyro->YouAreSecond = true;
            camera->SetActive(true);
            SendGamerHasVisual();
            Battle.NoErrorLoadingArCamera = 0;
        } else {
            model->SetActive(true);
            model->GetTransform().LocalPosition = kFirstModelPosition;
            model->GetTransform().LocalRotation = kFirstModelTurn;
            // The position above is meant in world space, so the model must hang from the root
            // before SetParentKeepWorld reads where it stands.
            if (model->Parent() != &GetScene().Root()) model->SetParent(GetScene().Root());
            SetParentKeepWorld(*model, *camera);
            // Hidden until Gyro finds the phone held level; ReplaceSkelvora then switches the
            // model on.
            model->SetActive(false);
            camera->SetActive(true);
            RemoveBaitHoldingGhost(*this);
            Battle.NoErrorLoadingArCamera = 0;
            IntoBattleMusic(*this);
        }
    } catch (const std::exception& e) {
        SKV_LOG_ERROR("GamerHasVisual: {}", e.what());
        // Read before the counter is raised: starting from 0, the first three failures lead to a
        // retry and the fourth leaves the scene. A successful opening sets the counter back to 0.
        const bool giveUp = Battle.NoErrorLoadingArCamera >= kArCameraAttempts;
        ++Battle.NoErrorLoadingArCamera;
        SendToGameServer(outbound::XrorrGamerHasVisual(OwnCallSign(*this), e.what()));
        if (giveUp) {
            BackToMainAfterBattleScene();
            return;
        }
        // Retries at once by calling itself; the counter bounds the depth.
        GamerHasVisual(ghost_status);
    }
}

void Connection::SendGamerHasVisual() {
    const std::string own = OwnCallSign(*this);
    // The same id goes into the message and to SendTracked, so it is made once and kept; a second
    // call would give another one.
    const std::string orderId = own + Link.OrderIds.GenerateNewRandomId();
    SendTracked(orderId, outbound::GamerHasVisual(orderId, Tracking.GhostInTrack.GhostId,
                                                  SquadOf(*this), own));
}

// --- C. Shooting ---

void Connection::SendGhostShoot() {
    TrackedGhost& g = Tracking.GhostInTrack;
    // Lowered before the test, so it can fall below zero. With 1 left, the next shot brings it to
    // 0 and is reported; the one after makes it -1 and is not. Tests for a spent ghost therefore
    // use "<= 0".
    g.GhostPowerDuringBattleScene -= 1;
    // Spent already: nothing to report, the bar stays.
    if (g.GhostPowerDuringBattleScene < 0) return;
    // The shooter's own bar moves at once by one point, without waiting for the server.
    AdjustRedBar(*this, 0.0f);
    const std::string own = OwnCallSign(*this);
    const std::string orderId = own + Link.OrderIds.GenerateNewRandomId();
    SendTracked(orderId, outbound::GhostHit(orderId, g.GhostId, SquadOf(*this), own));
}

// --- E. The end of the animation ---

void Connection::EndOfBattleScene() {
    if (!Alive(Battle._AR_Holder)) {
        // The scene was left already (a capture, too late): nothing ends twice.
        SKV_LOG_INFO("end of the battle's animation with no battle scene; ignored");
        return;
    }
    Battle.BattleSceneEndTime = BattleClock(*this);
    bool won = false;
    {
        // YouWon is read and the waiting flags are set under one lock. Otherwise a capture
        // arriving in between would be missed, and the flags would wait for a message that had
        // already come.
        std::lock_guard lock(Locks.LockWining);
        won = Battle.YouWon;
        if (!won) {
            // Tells IWonTheBattle that the scene is left from here, so it does not leave it a
            // second time.
            Battle.BackToMainIsOnMe = true;
            // With the ghost's power spent, the win may still be confirmed, so the panel is shown
            // until the server decides. With power left, the battle is lost below without asking.
            if (Tracking.GhostInTrack.GhostPowerDuringBattleScene <= 0) {
                Battle.WaitingServerToSayIWon = true;
                SetActiveRef(*this, "WaitingWinningPanel", true);
            }
        }
    }
    // The capture's handler leaves the scene and shows the result itself.
    if (won) return;
    BackToMainAfterBattleScene();
    // Runs after the lock is released and after the scene is left, so the lost dialog opens over
    // the map.
    if (Tracking.GhostInTrack.GhostPowerDuringBattleScene > 0) IDidntWinTheBattle();
}

void Connection::EndBattleOnConnectionLoss() {
    // Running, or open and counting down to the start.
    if (!Battle.BattleSceneRunning && !Alive(Battle._AR_Holder)) return;
    // The battle cannot be decided without the server: the bait is refunded
    // and the scene left. Ending it as lost would record a battle for the
    // ghost the soft stop has just forgotten, and show "MISSED!" over the
    // refund (or wait for a server that is gone).
    UndoTrackGhostSoft();
    {
        // With these flags off and the scene gone, a GhostCaptured that still arrives fails the
        // battle test in OnGhostCaptured and is ignored.
        std::lock_guard lock(Locks.LockWining);
        Battle.WaitingServerToSayIWon = false;
        Battle._waiting_time = 0.0f;
        Battle.BackToMainIsOnMe = false;
    }
    BackToMainAfterBattleScene();
    ClearAttackers(*this);
    Battle.BattleViewer = false;
}

// --- F, G. Results ---

void Connection::IWonTheBattle(const std::string& who_captured_ghost) {
    if (Tracking.GhostInTrack.GhostPowerDuringBattleScene <= 0)
        SetActiveRef(*this, "WaitingWinningPanel", false);
    // If the animation ended before the decision, EndOfBattleScene has left the scene already.
    if (!Battle.BackToMainIsOnMe) BackToMainAfterBattleScene();
    Battle.BackToMainIsOnMe = false;
    // A win left standing would make the next battle's EndOfBattleScene return early, as if that
    // one had been captured too.
    Battle.YouWon = false;
    BattleSceneFinsihedWithWinning(who_captured_ghost);
}

void Connection::BattleSceneFinsihedWithWinning(const std::string& who_captured_ghost) {
    ClearAttackers(*this);
    RemoveMarker(Tracking.GhostInTrack.GhostId);
    // Three outcomes: the capturer sees the coins, a viewer goes straight back to the map, and the
    // other fighters see the squad message. After a dialog the map's clicks stay off for now;
    // BattleSceneFinsihedWithWinning_2 turns them on.
    if (who_captured_ghost == OwnCallSign(*this)) {
        if (SystemMessageSkel* box = MainDialog(*this))
            ShowDialog(*box, DialogKind::BattleWonSolo, {}, Tracking.GhostInTrack.RewardCoins);
        SKV_LOG_INFO("dialog Well done!");
    } else if (Battle.BattleViewer) {
        EnableClickingMomoAndGoodMomo(true);
    } else {
        if (SystemMessageSkel* box = MainDialog(*this))
            ShowDialog(*box, DialogKind::BattleWonSquad);
        SKV_LOG_INFO("dialog Amazing!");
    }
    // The ghost's record is not cleared here, because the second half of the win still pays from
    // it.
    LoadBottleGrid();
    Battle.BattleViewer = false;
}

void Connection::BattleSceneFinsihedWithWinning_2() {
    // The ghost's id doubles as the mark of an unpaid win: Clear empties it below, so a second
    // call ends here.
    if (Tracking.GhostInTrack.GhostId.empty()) {
        // The dialog was left twice, or the record already went: nothing twice.
        SKV_LOG_WARN("won battle finished with no ghost on record; nothing paid");
        return;
    }
    UpdateGamerScoreViaPrpgress(Tracking.GhostInTrack.RewardCoins);
    UpdateCollectedWeight();
    // Comes after the payment, which reads RewardCoins from this record.
    Tracking.GhostInTrack.Clear();
    GameObject* promotion = Ref("PromotionMessage");
    // While the promotion message is open, the clicks stay off.
    if (!promotion || !promotion->ActiveSelf()) EnableClickingMomoAndGoodMomo(true);
}

void Connection::IDidntWinTheBattle() {
    // The group is counted first, because BattleSceneFinsihedWithoutWinning empties the list of
    // attackers. Only the player with first contact posts the lost group battle to the backend;
    // the others count it locally.
    if (AttackersJoined(*this)) {
        if (Battle.FirstGamerHasVisual)
            AddNewGroupBattleIfFirst(false);
        else
            AddNewGroupBattleIfNotFirst(false);
    }
    Battle.BackToMainIsOnMe = false;
    // Has to run before the ghost's record is cleared in the next call, since the battle's name,
    // level, weight and shots come from it.
    AddNewBattle(false);
    BattleSceneFinsihedWithoutWinning();
}

void Connection::BattleSceneFinsihedWithoutWinning() {
    ClearAttackers(*this);
    Tracking.GhostInTrack.Clear();
    if (Battle.BattleViewer) {
        EnableClickingMomoAndGoodMomo(true);
    } else {
        if (SystemMessageSkel* box = MainDialog(*this)) ShowDialog(*box, DialogKind::BattleLost);
        SKV_LOG_INFO("dialog MISSED!");
        EnableClickingMomoAndGoodMomo(true);
    }
    LoadBottleGrid();
    Battle.BattleViewer = false;
}

// Coming too late is no defeat: no battle is recorded and the group's counters stay as they are.
void Connection::YouCameTooLateOnBattleScene() {
    ClearAttackers(*this);
    Tracking.GhostInTrack.Clear();
    ShowTrackingDialog(*this, DialogKind::CombatOver);
    if (!Battle.BattleViewer) EnableClickingMomoAndGoodMomo(true);
    Battle.BattleViewer = false;
    LoadBottleGrid();
}

// --- H. Leaving the scene ---

void Connection::DestroyBullets() {
    GameObject* beam = Ref("LaserBeam");
    if (!beam) return;
    for (size_t i = 0; i < beam->ChildCount(); ++i) {
        GameObject& bullet = beam->Child(i);
        // The index loop relies on a destroyed bullet keeping its place among the children for
        // now; if it left at once, the next one would be skipped.
        if (!bullet.IsPendingDestroy()) GetScene().Destroy(bullet);
    }
}

// Also runs on a half-opened scene, as when GamerHasVisual gives up, so objects are checked before
// they are destroyed.
void Connection::BackToMainAfterBattleScene() {
    Battle.BundleReady = false;
    Battle.EnterBattle = false;
    if (Tracking.SkelvoraBattleScene && !Tracking.SkelvoraBattleScene->IsPendingDestroy())
        GetScene().Destroy(*Tracking.SkelvoraBattleScene);
    // The animator and the root bone belong to the destroyed model. BoneHits and PlayPlan test
    // these pointers, so they are emptied together with it.
    Tracking.SkelvoraBattleScene = nullptr;
    Tracking.SkelvoraAnimator = nullptr;
    Tracking.Root_M = nullptr;
    Tracking.bundlePackage.reset();
    Tracking.bundle.reset();
    DestroyBullets();
    Delivery.CleanGhostHitFromComm = true;
    if (AudioSystem* music = MusicOf(*this)) music->EndBattleScene();
    Battle.AllGroupBulletHit.clear();
    Battle.TrackGhost = false;
    Battle.HasVisual = false;
    for (const char* name : {"Arrow", "BattleScene", "txtViewMode", "AttackRight", "AttackLeft",
                             "LifeBar", "Compass", "DarkCompass", "UntrackButton"})
        SetActiveRef(*this, name, false);
    if (Alive(Battle._AR_Holder)) GetScene().Destroy(*Battle._AR_Holder);
    // Emptied at once, because Alive would otherwise look into an object that may be gone by then;
    // this pointer is also how other methods tell that no battle is open.
    Battle._AR_Holder = nullptr;
    Battle.ARCamera = nullptr;
    SetActiveRef(*this, "MainCamera", true);
    SetActiveRef(*this, "MainScreen", true);
    Battle.BattleSceneRunning = false;
    Battle.StartBattleScene = false;
    Ghosts.currentTime = 0.0f;
    Ghosts.ProcessGhostsMove = true;
}

// --- I. Battle records ---

void Connection::AddNewBattle(bool did_we_catch_it) {
    auto gamer = GetGamer();
    if (!gamer) return;
    const TrackedGhost& g = Tracking.GhostInTrack;
    skv::Battle battle;
    battle.BattleDate = FromSystemTime(Now() - kBattleDateBack);
    battle.BattleResult = did_we_catch_it ? "SkelvoraBusted" : "EmptyHanded";
    battle.GhostName = g.GhostId;
    battle.GhostLevel = g.GhostLevel;
    battle.GhostWeight = g.GhostWeight;
    battle.GhostDifficulty = g.Difficulty;
    battle.Lat = Location.userGPS.Lat;
    battle.Long = Location.userGPS.Lng;
    battle.Gamer = gamer->GamerName;
    battle.GamerProfileId = gamer->GamerProfileId;
    // Both moments must come from BattleClock; mixing in the game's clock would falsify the
    // duration.
    battle.BattleDurationInSeconds =
        std::chrono::duration<double>(Battle.BattleSceneEndTime - Battle.BattleSceneBeginTime)
            .count();
    // The power taken off by this player's own shots: 20 at the start and 5 left make 15. Hits by
    // others move the bar but not this number.
    battle.NoOfBullets = g.GhostPower - g.GhostPowerDuringBattleScene;
    ++Battle.BattlesRecorded;
    SKV_LOG_INFO("battle for {} {}: {} hits of {} in {:.1f} s", g.GhostId,
                 did_we_catch_it ? "won" : "lost", battle.NoOfBullets, g.GhostPower,
                 battle.BattleDurationInSeconds);
    // Without a game context the battle is counted and logged but not sent.
    if (!Game) return;
    skv::AddBattle request;
    SetCredentials(request, *gamer);
    request.Battle = battle;
    BackendClient(Game->Backend, Life).Post("AddBattle", request, [this](const BackendResponse& r) {
        if (!r.Success) {
            SKV_LOG_WARN("AddBattle: {} {}; the battle list stays", r.Status, r.Reason);
            return;
        }
        SKV_LOG_INFO("AddBattle: {}", r.Status);
        auto stored = ParseBackendBody<skv::Battle>("AddBattle", r);
        // Fetched again, because the profile may have changed or gone while the request was under
        // way.
        auto profile = GetGamer();
        if (stored.IsError() || !profile) return;
        // The backend's stored copy is added, not the one sent, so the list holds only battles the
        // backend has accepted.
        profile->Battles.push_back(stored.Value());
        ReloadProfileTab();
        SaveGamerProfile(*this);
    });
}

namespace {
void CountGroupBattle(Connection& c, bool is_win) {
    auto group = c.GetGamerGroup();
    if (!group) return;
    {
        // The lock covers just the two counters; storing and redrawing follow after its release.
        // From 4 battles and 2 victories, a loss gives 5 and 2, a win 5 and 3.
        std::lock_guard lock(c.Locks.LockGroup);
        group->Battles += 1;
        if (is_win) group->Victories += 1;
    }
    ++c.Battle.GroupBattlesCounted;
    c.StoreGamerGroup();
    c.ReloadProfileTab();
}
} // namespace

void Connection::AddNewGroupBattleIfFirst(bool is_win) {
    auto gamer = GetGamer();
    // The local count below does not depend on this request: it goes up without a backend and also
    // when the post fails.
    if (gamer && Game) {
        skv::AddGroupBattle request;
        SetCredentials(request, *gamer);
        request.GroupName = SquadOf(*this);
        request.IsWin = is_win;
        BackendClient(Game->Backend, Life)
            .Post("AddGroupBattle", request,
                  [](const BackendResponse& r) { SKV_LOG_INFO("AddGroupBattle: {}", r.Status); });
    }
    CountGroupBattle(*this, is_win);
}

// Sends nothing, since the player counted as first tells the backend; a second post would count
// the same battle twice.
void Connection::AddNewGroupBattleIfNotFirst(bool is_win) { CountGroupBattle(*this, is_win); }

} // namespace skv
