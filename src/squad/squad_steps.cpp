// The frame loop's squad steps: one chat line and the squad's locations.
#include "core/connection.h"

#include <mutex>

namespace skv {

namespace {
constexpr float kLocationShare = 3.0f;
} // namespace

void Connection::StepChatLine() {
    // FIXME: chat lines need the cipher and the chat panel; until those exist
    // they stay queued rather than being dropped.
}

void Connection::StepSquadLocations(float dt) {
    if (Battle.BattleSceneRunning) return;
    SyncMemberMarkers();
    Voice._time_gl_update += dt;
    if (Voice._time_gl_update >= kLocationShare) {
        // FIXME: the "GL:" share to the squad peers comes with the peer link.
        Voice._time_gl_update = 0.0f;
    }
    // Location lines stay queued until the peer link consumes them.
}

} // namespace skv
