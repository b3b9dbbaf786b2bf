// The world's static-map image service at "/maps/api/staticmap": the query of
// the well-known static map API (key, center, zoom, size, scale, format,
// style) answered with a JPEG or PNG of the procedural town in the style's
// colours. Only the zooms the game uses are drawn; pictures are drawn on a
// work pool (never on an I/O thread) within a deadline, given up when the
// client leaves, and kept in a cache by their request so a repeat is cheap.
#pragma once

#include "world/https_server.h"
#include "world/map/town.h"

#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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

// The zooms the game asks for (16, 15 and 14, one less each at high latitudes).
inline constexpr int kMinMapZoom = 13;
inline constexpr int kMaxMapZoom = 16;

// Parses and checks a query (without the key). Errors name the parameter.
ErrorOr<StaticMapRequest> ParseStaticMapQuery(std::string_view query);

// Draws the picture and encodes it. `cancelled` is asked now and then; once
// it says yes the drawing stops with an error.
ErrorOr<std::string> RenderStaticMap(const StaticMapRequest& request, const Town& town,
                                     const CancelCheck& cancelled = {});

// What identifies a picture: two requests with the same key get the same bytes.
std::string CacheKeyOf(const StaticMapRequest& request);

struct StaticMapSettings {
    std::chrono::milliseconds Deadline{5000}; // longer than this: 503
    size_t CacheBytes = 32u << 20;            // pictures kept, newest first
};

class StaticMapService {
public:
    // Without a pool the pictures are drawn inside Handle (tests).
    StaticMapService(std::string key, uint32_t seed, WorkPool* pool = nullptr,
                     StaticMapSettings settings = {})
        : key_(std::move(key)), town_(seed), pool_(pool), settings_(settings) {}
    // 403 for a missing or wrong key, 400 for a bad query, 200 with the image
    // (from the cache, or drawn on the pool), 503 past the deadline.
    HttpReplyOut Handle(const HttpRequestIn& request);
    const Town& GetTown() const { return town_; }
    // Pictures drawn so far (cache misses).
    size_t Drawn() const;

private:
    HttpReplyOut Draw(const StaticMapRequest& request, const std::string& key,
                      const CancelCheck& cancelled);
    std::optional<std::string> Cached(const std::string& key);
    void Keep(const std::string& key, const std::string& bytes);

    std::string key_;
    Town town_;
    WorkPool* pool_;
    StaticMapSettings settings_;

    mutable std::mutex cacheMutex_;
    std::list<std::pair<std::string, std::string>> lru_; // newest first
    std::unordered_map<std::string, std::list<std::pair<std::string, std::string>>::iterator>
        index_;
    size_t cachedBytes_ = 0;
    size_t drawn_ = 0;
};

} // namespace skv::world
