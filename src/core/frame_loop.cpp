// The frame loop: the gate, one error guard, and the fixed steps in order.
// Steps owned by subsystems that are not built yet keep their place here and
// leave their queues untouched, so nothing is lost or half-handled.
#include "core/connection.h"

#include "engine/anim/animator.h"
#include "engine/audio/audio_source.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"

#include <exception>
#include <mutex>
#include <utility>

namespace skv {

namespace {
constexpr float kIdleGhostRefresh = 5.0f;
constexpr float kBattleStartCountdown = 0.1f;
constexpr float kNetworkTick = 2.0f;
constexpr float kLocationShare = 3.0f;
constexpr float kBattleResultWait = 3.0f;
constexpr float kCoinStartTime = 0.05f;
} // namespace

void Connection::Update(float dt) {
    ApplyNetworkHandover();
    // The gate: no session yet, connection lost, or a duplicate login.
    if (!Link.SessionToSvrInitiated || Link.internet_off || Link.duplicate_login) return;
    ++framesRun_;
    try {
        StepIdleGhostRefresh(dt);
        StepBattleCountdown(dt);
        StepCoinAndBoosterAnimations();
        if (!StepNetworkTick(dt)) return;
        StepCompass(dt);
        StepVoicePlayback();
        StepChatLine();
        StepOneAction();
        StepGhostFeed(dt);
        StepSquadLocations(dt);
        StepBattleResultWait(dt);
    } catch (const std::exception&) {
        // The rest of the frame is abandoned; ghost processing is re-armed.
        Ghosts.ProcessGhostsMove = true;
        Ghosts.currentTime = Ghosts.NxtGhostMove;
    }
}

void Connection::StepIdleGhostRefresh(float dt) {
    Ghosts.time_since_processmove += dt;
    if (Ghosts.time_since_processmove < kIdleGhostRefresh) return;
    if (Battle.BattleSceneRunning) {
        Ghosts.time_since_processmove = 0.0f;
        return;
    }
    if (!Ghosts.mostRecentSkelvroaLoc.empty()) GetAzureTable(Ghosts.mostRecentSkelvroaLoc);
    Ghosts.currentTime = 0.0f;
    Ghosts.ProcessGhostsMove = true;
}

void Connection::StepBattleCountdown(float dt) {
    if (!Battle.StartBattleScene) return;
    if (Battle.triget_anim_in <= kBattleStartCountdown) {
        // FIXME: the tracked ghost's animation plan is logged and played by
        // the battle subsystem once it exists.
        SKV_LOG_INFO("inside play char");
        Battle.BattleSceneBeginTime = Now();
        Battle.StartBattleScene = false;
        Battle.BattleSceneRunning = true;
    }
    Battle.triget_anim_in -= dt;
}

void Connection::StepCoinAndBoosterAnimations() {
    if (coinAnimation_) {
        auto* animator = coinAnimation_->GetComponent<Animator>();
        if (!animator || animator->IsFinished(0)) {
            GetScene().Destroy(*coinAnimation_);
            coinAnimation_ = nullptr;
            Queues.busy_action = false;
        }
    }
    if (Queues.Boo_Coin_ActionQ.empty() || Queues.busy_action) return;
    const std::string item = std::move(Queues.Boo_Coin_ActionQ.front());
    Queues.Boo_Coin_ActionQ.pop_front();
    if (item == "BoosterEnd") {
        // FIXME: the map redraw at zoom 16 and the booster's removal come
        // with the map and booster subsystems; they clear busy_action.
        Queues.busy_action = true;
    } else if (item == "CoinAnimation") {
        StartCoinAnimation();
    }
}

void Connection::StartCoinAnimation() {
    int index = -1;
    switch (Ghosts.RadarRange) {
    case 265:
    case 270:
        index = 0;
        break;
    case 540:
        index = 1;
        break;
    case 1000:
        index = 2;
        break;
    default:
        return; // no copy, nothing played
    }
    GameObject* original = Ref("CoinsAnimations" + std::to_string(index));
    if (!original) return;
    GameObject* parent = original->Parent() ? original->Parent() : &GetScene().Root();
    if (parent == &GetScene().Templates()) parent = &GetScene().Root();
    GameObject& copy = GetScene().Instantiate(*original, *parent);
    copy.SetActive(true);
    if (auto* animator = copy.GetComponent<Animator>()) animator->Play("Coin", 0, kCoinStartTime);
    coinAnimation_ = &copy;
    Queues.busy_action = true;
}

bool Connection::StepNetworkTick(float dt) {
    Link._timeOutgoing += dt;
    if (Link._timeOutgoing < kNetworkTick) return true;
    if (!GameLinkChecks()) return false;
    RedeliverMessages();
    Link._timeOutgoing = 0.0f;
    return true;
}

void Connection::StepCompass(float dt) {
    if (!Battle.TrackGhost || Battle.HasVisual || Battle.NotFlatMobile) return;
    GameObject* compass = Ref("Compass");
    if (!compass) return;
    auto& rotation = compass->GetTransform().LocalRotation;
    const glm::quat target = EulerDegrees(90.0f, 0.0f, static_cast<float>(Ghosts.Heading));
    rotation = glm::slerp(rotation, target, std::min(dt, 1.0f));
}

void Connection::StepVoicePlayback() {
    if (!Voice.VoiceBoradcastig || !Voice.MyAudioSource || !Voice.peer_clip) return;
    std::optional<std::vector<float>> samples;
    {
        std::lock_guard lock(Locks.VoiceRecQLock);
        if (!Queues.VoiceRecQ.empty()) {
            samples = std::move(Queues.VoiceRecQ.front());
            Queues.VoiceRecQ.pop_front();
        }
    }
    if (samples) {
        Voice.peer_clip->SetData(*samples, Voice.ItrPeerAudio);
        Voice.ItrPeerAudio += static_cast<int>(samples->size());
        Voice.NoOfSamplesReceived += 1;
        if (!Voice.MyAudioSource->IsPlaying()) {
            // FIXME: the "is talking now" chat notice comes with the chat panel.
            if (Voice.MyAudioSource->TimeSamples() > 0)
                Voice.MyAudioSource->UnPause();
            else
                Voice.MyAudioSource->Play();
        }
    }
    if (Voice.MyAudioSource->IsPlaying() &&
        Voice.MyAudioSource->TimeSamples() >= Voice.ItrPeerAudio)
        Voice.MyAudioSource->Pause();
}

void Connection::StepChatLine() {
    // FIXME: chat lines need the cipher and the chat panel; until those exist
    // they stay queued rather than being dropped.
}

void Connection::StepOneAction() {
    std::optional<ActionToTake> action = FunctionsQueueOnMainThread.TakeHead();
    if (!action) return;
    ++actionsDispatched_;
    if (!action->ActionName) return;
    if (const ActionHandler* handler = Actions.Find(*action->ActionName))
        (*handler)(*this, *action);
}

void Connection::StepGhostFeed(float dt) {
    // The feed request waits one frame after it is started.
    if (Ghosts.TestGetAzure221Pending) RunFeedRequest();
    if (!Ghosts.ProcessGhostsMove) return;
    Ghosts.currentTime -= dt;
    Ghosts.time_since_processmove = 0.0f;
    if (Ghosts.BoosterJustEnded) {
        Ghosts.BoosterJustEnded = false;
        if (Battle.TrackGhost && Ghosts.GhostDistanceFromGamer > Ghosts.RadarRange) {
            // FIXME: UndoTrackGhost and the "Alert!" / "Skelvora is out of range"
            // dialog come with tracking and the dialogs.
            SKV_LOG_INFO("Alert! Skelvora is out of range");
        }
    }
    if (!Queues.GhostsData.empty()) {
        bool cityChanged = false;
        {
            // Set by the session thread under LockCity.
            std::lock_guard lock(Locks.LockCity);
            cityChanged = std::exchange(Ghosts.CityChanged, false);
        }
        if (cityChanged) {
            RemoveAllMarkers();
            Ghosts.currentTime += 0.1f;
        }
        Ghosts.mostRecentSkelvroaLoc = std::move(Queues.GhostsData.front());
        Queues.GhostsData.pop_front();
        GetAzureTable(Ghosts.mostRecentSkelvroaLoc);
    }
    if (Ghosts.currentTime <= 0.0f) {
        Ghosts.ProcessGhostsMove = false;
        if (!Battle.BattleSceneRunning) TestGetAzure221();
    }
}

void Connection::StepSquadLocations(float dt) {
    if (Battle.BattleSceneRunning) return;
    Voice._time_gl_update += dt;
    if (Voice._time_gl_update >= kLocationShare) {
        // FIXME: the "GL:" share to the squad peers comes with the peer link.
        Voice._time_gl_update = 0.0f;
    }
    // Location lines stay queued until the peer link consumes them.
}

void Connection::StepBattleResultWait(float dt) {
    if (!Battle.WaitingServerToSayIWon) return;
    Battle._waiting_time += dt;
    if (Battle._waiting_time < kBattleResultWait) return;
    if (GameObject* panel = Ref("WaitingWinningPanel")) panel->SetActive(false);
    // FIXME: the battle is recorded as not won by the battle subsystem.
    Battle._waiting_time = 0.0f;
    Battle.WaitingServerToSayIWon = false;
}

} // namespace skv
