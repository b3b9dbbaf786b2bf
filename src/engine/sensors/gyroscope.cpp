// The scripted (and desktop) gyroscope.
#include "engine/scene/transform.h"
#include "engine/sensors/sensors.h"

#include <algorithm>
#include <cmath>

namespace skv::sensors {

bool ScriptedGyroscope::Enable(bool on) {
    on_ = on && Present;
    return on_ == on;
}

glm::quat ScriptedGyroscope::Attitude() const {
    // The AR camera multiplies by (0, 0, 1, 0) (half a turn about z); the
    // attitude carries the inverse so their product is the wanted turn.
    const glm::quat undo(0.0f, 0.0f, 0.0f, -1.0f); // w, x, y, z
    return EulerDegrees(pitch_, yaw_, roll_) * undo;
}

void ScriptedGyroscope::SetDegrees(float pitch, float yaw, float roll) {
    pitch_ = pitch;
    yaw_ = yaw;
    roll_ = roll;
}

void ScriptedGyroscope::Turn(float pitchDelta, float yawDelta) {
    pitch_ = std::clamp(pitch_ + pitchDelta, -89.0f, 89.0f);
    yaw_ = std::fmod(yaw_ + yawDelta, 360.0f);
}

} // namespace skv::sensors
