// The world's static-map image service at "/maps/api/staticmap": the query of
// the well-known static map API (key, center, zoom, size, scale, format,
// style) answered with a JPEG or PNG of the procedural town in the style's
// colours.
#pragma once

#include "world/https_server.h"
#include "world/map/town.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skv::world {

struct StaticMapRequest {
    double CenterLat = 0.0;
    double CenterLon = 0.0;
    int Zoom = 16;
    int Width = 640;
    int Height = 640;
    int Scale = 1;
    std::string Format = "png"; // png | jpg (with quality)
    int Quality = 85;
    // Colours from the style rules, 0xRRGGBB.
    uint32_t Land = 0xe8e4d8, Road = 0xffffff, Highway = 0xf7d98b, Water = 0x9cc0f9,
             Park = 0xb7dfa5, Built = 0xdcd8cc, BuiltStroke = 0xc9c4b5;
};

// Parses and checks a query (without the key). Errors name the parameter.
ErrorOr<StaticMapRequest> ParseStaticMapQuery(std::string_view query);

// Draws the picture and encodes it.
ErrorOr<std::string> RenderStaticMap(const StaticMapRequest& request, const Town& town);

class StaticMapService {
public:
    StaticMapService(std::string key, uint32_t seed) : key_(std::move(key)), town_(seed) {}
    // 403 for a missing or wrong key, 400 for a bad query, 200 with the image.
    HttpReplyOut Handle(const HttpRequestIn& request) const;
    const Town& GetTown() const { return town_; }

private:
    std::string key_;
    Town town_;
};

} // namespace skv::world
