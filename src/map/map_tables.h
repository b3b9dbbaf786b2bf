// The map's fixed tables: the static-map request address with its style rules,
// what each zoom level does to the camera, markers and radar range, the slide
// limits, the plane scale and the GPS signal bar.
#pragma once

#include <glm/glm.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skv::map {

struct StyleRule {
    std::string_view Feature; // empty: none
    std::string_view Element; // empty: none
    std::string_view Rule;    // "color:0x1d2c4d" or "visibility:off"
};
// The 34 rules of the dark road map, in order.
const std::vector<StyleRule>& StyleRules();

struct StaticMapQuery {
    std::string BaseUrl; // scheme and host (and port), no trailing slash needed
    std::string Key;
    float CenterLat = 0.0f;
    float CenterLon = 0.0f;
    int Zoom = 16;
    std::string Format = "jpg90";
    int Size = 640;
};
// The request address, parts in the service's order. The key and the base
// are settings; nothing else here comes from outside.
std::string BuildStaticMapUrl(const StaticMapQuery& query);

struct ZoomRow {
    int Zoom;
    float CameraSize;
    glm::vec3 MarkerPosition;
    glm::vec3 MarkerScale;
    std::optional<glm::vec3> ShadowScale; // unchanged when absent
    glm::vec3 BoosterHolderScale;
    int RadarRange;
};
// The row for a zoom level 13-16; none outside.
std::optional<ZoomRow> ZoomTable(int zoom, bool zoomLat);

struct SlideLimits {
    float MaxX = 0.0f;
    float MaxY = 0.0f;
};
// Chosen by the configured zoom at start (14-16; zero otherwise).
SlideLimits StartSlideLimits(int zoom);

// x and z scale of a 10-unit plane showing one image (double arithmetic).
double PlaneScale(int mapScale, double multiplier, int zoom);

// Index of the signal to show for a horizontal accuracy in metres, or none
// (values between the ranges and negative values leave the bar as it is).
std::optional<int> SignalBarIndex(float accuracy);

} // namespace skv::map
