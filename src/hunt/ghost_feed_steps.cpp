// The frame loop's ghost steps: the idle refresh of the last list and the
// feed processing (one list a frame, the countdown to the next request).
#include "core/connection.h"

#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "hunt/tracking_dialogs.h"
#include <mutex>
#include <utility>

namespace skv {

namespace {
constexpr float kIdleGhostRefresh = 5.0f;
} // namespace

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

void Connection::StepGhostFeed(float dt) {
    // The feed request waits one frame after it is started.
    if (Ghosts.TestGetAzure221Pending) RunFeedRequest();
    if (!Ghosts.ProcessGhostsMove) return;
    Ghosts.currentTime -= dt;
    Ghosts.time_since_processmove = 0.0f;
    if (Ghosts.BoosterJustEnded) {
        Ghosts.BoosterJustEnded = false;
        if (Battle.TrackGhost && Tracking.GhostInTrack.GhostDistanceFromGamer > Ghosts.RadarRange) {
            UndoTrackGhost();
            ShowTrackingDialog(*this, DialogKind::GhostOutOfRange);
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

} // namespace skv
