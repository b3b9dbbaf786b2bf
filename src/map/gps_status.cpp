// GPS_Status.
#include "map/gps_status.h"

#include "engine/ui/widgets.h"
#include "map/map_nav.h"

#include <cmath>

namespace skv {

// Copies accuracy and altitude from MapNav on a timer but reads its simulation and fix flags on
// every update, so a lost fix shows at once while the metres may lag by refreshRate.
std::string GPS_Status::TextFor(bool simulated, bool fix, float accuracy) {
    if (simulated) return "simulated walk";
    if (!fix) return "no fix yet";
    return "\u00b1" + std::to_string(static_cast<int>(std::lround(accuracy))) + " m";
}

void GPS_Status::Update(float dt) {
    const auto* map = Refs.Component<MapNav>(*this, "map");
    if (!map) return;
    sinceCopy_ += dt;
    if (sinceCopy_ >= refreshRate) {
        sinceCopy_ = 0.0f;
        error = map->accuracy;
        altitude = map->altitude;
    }
    if (auto* label = Owner().GetComponent<Text>()) {
        const std::string text = TextFor(map->simGPS, map->gpsFix, error);
        // The label is written only when its text changes.
        if (label->Value != text) label->Value = text;
    }
}

} // namespace skv
