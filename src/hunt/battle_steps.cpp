// The frame loop's battle steps: the start countdown and the wait for the
// server's result.
#include "core/connection.h"

#include "engine/base/log.h"
#include "engine/scene/scene.h"

namespace skv {

namespace {
constexpr float kBattleStartCountdown = 0.1f;
constexpr float kBattleResultWait = 3.0f;
} // namespace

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
