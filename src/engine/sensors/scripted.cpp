// Scripted sensor values.
#include "engine/sensors/sensors.h"

namespace skv::sensors {

void ScriptedLocation::Start(float, float) {
    ++Starts;
    status_ = StartsAs;
}

} // namespace skv::sensors
