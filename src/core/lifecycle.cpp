// Connection: the application's pause and resume, closing the sessions and
// restarting the scene.
#include "core/connection.h"

#include "core/game_context.h"
#include "engine/app/engine.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "model/date_time.h"

#include <chrono>

namespace skv {

namespace {
// Back within this many seconds: reconnect; later: the scene starts afresh.
constexpr std::int64_t kResumeWindowSeconds = 5;
} // namespace

void Connection::SetAdsOrPurchaseOn() { Lifecycle.AddsOrPurcahseIsOn = true; }

void Connection::OnApplicationPause(bool paused) {
    if (!Player.loginLog) return; // no profile taken yet: nothing to save or close
    if (paused) {
        Lifecycle.AppLostFocus = true;
        Lifecycle.TimeLostFocus = Now();
        // A video or a purchase keeps the sessions open.
        if (Lifecycle.AddsOrPurcahseIsOn) return;
        if (Lifecycle.SaveProgressBar) Lifecycle.SaveProgressBar();
        SaveExitDate(Lifecycle.TimeLostFocus);
        ExitApp();
        return;
    }
    Lifecycle.AppLostFocus = false;
    const std::int64_t away =
        std::chrono::duration_cast<std::chrono::seconds>(Now() - Lifecycle.TimeLostFocus).count();
    SKV_LOG_INFO("back after {} s", away);
    if (Lifecycle.AddsOrPurcahseIsOn) {
        Lifecycle.AddsOrPurcahseIsOn = false;
        CatchUpBoosterCharges(static_cast<double>(away));
        CatchUpBaitCharges(away);
        return;
    }
    if (away > kResumeWindowSeconds) {
        ExitApp();
        ReloadSkelvora();
        return;
    }
    ResumeGameLink();
    CatchUpBoosterCharges(static_cast<double>(away));
    CatchUpBaitCharges(away);
}

void Connection::OnApplicationQuit() {
    if (!Player.loginLog) return;
    if (Lifecycle.SaveProgressBar) Lifecycle.SaveProgressBar();
    SaveExitDate(Now());
    ExitApp();
}

// The next login counts the time away from this date (CheckBaitsExpriy).
void Connection::SaveExitDate(SystemTime exit) {
    Player.loginLog->ExitDate = FromSystemTime(exit);
    if (!Game) return;
    Game->Files.SaveLoginLog(*Player.loginLog);
    if (auto gamer = GetGamer()) {
        std::lock_guard lock(Locks.LockScore);
        SaveGamerToDevice(*gamer);
    }
}

void Connection::ExitApp() {
    // A recording under way ends first, so the squad's channel is given back
    // while the session can still say so.
    EndVoiceCallOnExit();
    CloseGameLink();
}

void Connection::ReloadSkelvora() {
    if (GetScene().HasServices() && GetScene().GetServices().Scenes)
        GetScene().GetServices().Scenes->RequestLoad("Skelvora");
}

void Connection::SkelvoraQuit() {
    if (GetScene().HasServices()) GetScene().GetServices().QuitRequested = true;
}

void Connection::RestartApp() {
    if (Game) Game->Files.RemoveFilesForRestart();
    ExitApp();
    ReloadSkelvora();
}

} // namespace skv
