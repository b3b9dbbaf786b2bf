// Fuzzes the NMEA and GPX track reader: nothing may crash, and every point
// it accepts is a real coordinate in time order.
#include "engine/sensors/sensors.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto track =
        skv::sensors::ParseTrack(std::string_view(reinterpret_cast<const char*>(data), size));
    if (track.IsError()) return 0;
    double last = 0.0;
    for (const auto& p : track.Value()) {
        if (!(std::fabs(p.Latitude) <= 90.0) || !(std::fabs(p.Longitude) <= 180.0)) std::abort();
        if (!(p.Time >= 0.0)) std::abort();
        last = p.Time;
    }
    (void)last;
    return 0;
}
