// The frame loop's battle steps: the start countdown and the wait for the
// server's result.
#include "core/connection.h"

#include "core/game_context.h"

#include "engine/anim/animator.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"

#include <mutex>

namespace skv {

namespace {
constexpr float kBattleStartCountdown = 0.1f;
constexpr float kBattleResultWait = 3.0f;
} // namespace

void Connection::StepBattleCountdown(float dt) {
    if (!Battle.StartBattleScene) return;
    if (Battle.triget_anim_in <= kBattleStartCountdown) {
        const std::string& plan = Tracking.GhostInTrack.AnimationPlan;
        SKV_LOG_INFO("inside play char{}", plan);
        if (Tracking.SkelvoraAnimator && Tracking.SkelvoraBattleScene &&
            !Tracking.SkelvoraBattleScene->IsPendingDestroy())
            Tracking.SkelvoraAnimator->Play(plan, 0, 0.0f);
        // On the session's clock, as the capture's end time is.
        Battle.BattleSceneBeginTime =
            ToSystemTime(Link.NetworkNow ? Link.NetworkNow() : GetDateTime());
        Battle.StartBattleScene = false;
        Battle.BattleSceneRunning = true;
    }
    Battle.triget_anim_in -= dt;
}

void Connection::StepBattleResultWait(float dt) {
    // From the opening to the server's word the battle is on the server's
    // clock: a fast run keeps real pace meanwhile.
    if (Game)
        Game->ServerTimeLine = (Battle._AR_Holder && !Battle._AR_Holder->IsPendingDestroy()) ||
                               Battle.WaitingServerToSayIWon;
    if (!Battle.WaitingServerToSayIWon) return;
    Battle._waiting_time += dt;
    if (Battle._waiting_time < kBattleResultWait) return;
    if (GameObject* panel = Ref("WaitingWinningPanel")) panel->SetActive(false);
    {
        std::lock_guard lock(Locks.LockWining);
        Battle._waiting_time = 0.0f;
        Battle.WaitingServerToSayIWon = false;
    }
    IDidntWinTheBattle();
}

} // namespace skv
