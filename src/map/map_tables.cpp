// The map's tables as data, read like the service's and the game's own tables.
#include "map/map_tables.h"

#include "engine/net/percent_encoding.h"
#include "map/geo.h"

#include <cmath>

namespace skv::map {

// Holds the map's fixed data and builds the image request from it. The style rules are constructed
// once, on the first call, and the URL builder walks them in table order, writing one style
// parameter per rule. The other functions are stateless lookups keyed by zoom or by a reading, and
// two of them return an empty optional when nothing matches, which callers must check before use.
const std::vector<StyleRule>& StyleRules() {
    static const std::vector<StyleRule> rules = {
        {"", "geometry", "color:0x1d2c4d"},
        {"", "labels.text.fill", "color:0x8ec3b9"},
        {"", "labels.text.stroke", "color:0x1a3646"},
        {"administrative.country", "geometry.stroke", "color:0x4b6878"},
        {"administrative.land_parcel", "", "visibility:off"},
        {"administrative.land_parcel", "labels.text.fill", "color:0x64779e"},
        {"administrative.neighborhood", "", "visibility:off"},
        {"administrative.province", "geometry.stroke", "color:0x4b6878"},
        {"landscape.man_made", "geometry.stroke", "color:0x334e87"},
        {"landscape.natural", "geometry", "color:0x023e58"},
        {"poi", "geometry", "color:0x283d6a"},
        {"poi", "labels.text", "visibility:off"},
        {"poi", "labels.text.fill", "color:0x6f9ba5"},
        {"poi", "labels.text.stroke", "color:0x1d2c4d"},
        {"poi.business", "", "visibility:off"},
        {"poi.park", "geometry.fill", "color:0x023e58"},
        {"poi.park", "labels.text.fill", "color:0x3C7680"},
        {"road", "geometry", "color:0x304a7d"},
        {"road", "labels", "visibility:off"},
        {"road", "labels.icon", "visibility:off"},
        {"road", "labels.text.fill", "color:0x98a5be"},
        {"road", "labels.text.stroke", "color:0x1d2c4d"},
        {"road.highway", "geometry", "color:0x2c6675"},
        {"road.highway", "geometry.stroke", "color:0x255763"},
        {"road.highway", "labels.text.fill", "color:0xb0d5ce"},
        {"road.highway", "labels.text.stroke", "color:0x023e58"},
        {"transit", "", "visibility:off"},
        {"transit", "labels.text.fill", "color:0x98a5be"},
        {"transit", "labels.text.stroke", "color:0x1d2c4d"},
        {"transit.line", "geometry.fill", "color:0x283d6a"},
        {"transit.station", "geometry", "color:0x3a4762"},
        {"water", "geometry", "color:0x0e1626"},
        {"water", "labels.text", "visibility:off"},
        {"water", "labels.text.fill", "color:0x4e6d70"},
    };
    return rules;
}

// The key is a setting, percent-encoded so it can never add parameters of its own.
std::string BuildStaticMapUrl(const StaticMapQuery& q) {
    // Trailing slashes are all dropped because the path appended next begins with its own.
    std::string base = q.BaseUrl;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::string url = base + "/maps/api/staticmap?key=" + PercentEncode(q.Key);
    // Latitude comes first here, the reverse of the (lon, lat) order used by the projection calls
    // in MapNav.
    url += "&center=" + geo::FloatText7(q.CenterLat) + "," + geo::FloatText7(q.CenterLon);
    url += "&zoom=" + std::to_string(q.Zoom);
    url += "&format=" + PercentEncode(q.Format);
    url += "&maptype=roadmap&scale=2";
    for (const StyleRule& rule : StyleRules()) {
        std::string parts;
        auto add = [&parts](std::string_view part) {
            // The separator is written already encoded, since the joined parts are not passed
            // through PercentEncode. Empty fields are skipped, so the first rule becomes
            // element:geometry%7Ccolor:0x1d2c4d, with no leading separator.
            if (!parts.empty()) parts += "%7C";
            parts += part;
        };
        if (!rule.Feature.empty()) add("feature:" + std::string(rule.Feature));
        if (!rule.Element.empty()) add("element:" + std::string(rule.Element));
        add(rule.Rule);
        url += "&style=" + parts;
    }
    url += "&size=" + std::to_string(q.Size) + "x" + std::to_string(q.Size);
    return url;
}

// Only zooms 13 to 16 have a row; others give nullopt. zoomLat changes just the last value, and
// only at 14 (1000 to 540) and 15 (540 to 270). The optional vector is left empty at 13 and 14.
std::optional<ZoomRow> ZoomTable(int zoom, bool zoomLat) {
    switch (zoom) {
    case 13:
        return ZoomRow{13,          24.0f, {2.14f, 1, -2.14f}, {8.6f, 8.6f, 0}, std::nullopt,
                       {15, 15, 0}, 1000};
    case 14:
        return ZoomRow{14,           12.8f,     {1.06f, 1, -1.06f},  {4.46f, 4.46f, 0},
                       std::nullopt, {8, 8, 0}, zoomLat ? 540 : 1000};
    case 15:
        return ZoomRow{15,
                       6.4f,
                       {0.52f, 1, -0.52f},
                       {2.32f, 2.32f, 0},
                       glm::vec3{3, 1, 3},
                       {4, 4, 0},
                       zoomLat ? 270 : 540};
    case 16:
        return ZoomRow{16,        3.2f, {0.25f, 1, -0.25f}, {1.16f, 1.16f, 0}, glm::vec3{2, 1, 2},
                       {2, 2, 0}, 265};
    default:
        return std::nullopt;
    }
}

// Zoom 13 has a row in ZoomTable but none here, so it gets the default-constructed limits like an
// unlisted zoom.
SlideLimits StartSlideLimits(int zoom) {
    switch (zoom) {
    case 14:
        return {1.05f, 10.0f};
    case 15:
        return {0.85f, 7.0f};
    case 16:
        return {0.65f, 4.5f};
    default:
        return {};
    }
}

// Each zoom step halves the result. With mapScale 100, multiplier 1 and zoom 16 it is 100532.244 /
// 65536, about 1.534. mapScale is a divisor and must not be zero.
double PlaneScale(int mapScale, double multiplier, int zoom) {
    return 10053224.4 / static_cast<double>(mapScale) * multiplier / std::pow(2.0, zoom);
}

// The bands up to 65 have whole-number ends, both included: 14 gives 0, 15 gives 1, 65 gives 4 and
// 65.5 gives 5. A reading between two bands, such as 14.5, gives nullopt, as do negative values
// and NaN.
std::optional<int> SignalBarIndex(float s) {
    if (s >= 0 && s <= 14) return 0;
    if (s >= 15 && s <= 30) return 1;
    if (s >= 31 && s <= 40) return 2;
    if (s >= 41 && s <= 50) return 3;
    if (s >= 51 && s <= 65) return 4;
    if (s > 65) return 5;
    return std::nullopt;
}

} // namespace skv::map
