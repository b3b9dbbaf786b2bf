// The frame loop: the gate, one error guard, and the fixed steps in order.
// Each step lives with its owner (hunt/, squad/, store/); the network tick and
// the action dispatch are the spine's own. Steps whose subsystems are not
// built yet leave their queues untouched, so nothing is lost or half-handled.
#include "core/connection.h"

#include "engine/base/log.h"
#include "engine/scene/scene.h"

#include <exception>
#include <mutex>
#include <utility>

namespace skv {

namespace {
constexpr float kNetworkTick = 2.0f;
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

bool Connection::StepNetworkTick(float dt) {
    Link._timeOutgoing += dt;
    if (Link._timeOutgoing < kNetworkTick) return true;
    if (!GameLinkChecks()) return false;
    RedeliverMessages();
    Link._timeOutgoing = 0.0f;
    return true;
}

void Connection::StepOneAction() {
    std::optional<ActionToTake> action = FunctionsQueueOnMainThread.TakeHead();
    if (!action) return;
    ++actionsDispatched_;
    if (!action->ActionName) return;
    if (const ActionHandler* handler = Actions.Find(*action->ActionName))
        (*handler)(*this, *action);
}

} // namespace skv
