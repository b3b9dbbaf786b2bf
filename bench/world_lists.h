// What the feed benchmarks share: ghost lists in the world's format, the
// controller's side of the feed session, and the shipped scene after a start.
#pragma once

#include "core/connection.h"
#include "engine/app/engine.h"
#include "engine/scene/scene.h"
#include "game/setup.h"
#include "hunt/ghost_marker_table.h"
#include "map/map_nav.h"
#include "model/json.h"
#include "net/feed.h"

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace skv::bench {

inline constexpr float kFrame = 1.0f / 60;
inline constexpr double kMetresPerDegree = 111'320.0;
inline constexpr const char* kCharacters[] = {"Momo",  "Grell", "Wisp",  "Banshee",
                                              "Ghoul", "Nix",   "Shade", "Yurei"};

struct Ghost {
    std::string ID, Name;
    double Lt = 0, Ln = 0, DLn = 0, DLt = 0;
    std::string ST, GR;
};

// One world step: every ghost walks 5 m (a list a second, the world's 25 m
// every 10 s would leave most lists unchanged), staying within range.
inline void Step(std::vector<Ghost>& ghosts, double lat, double lon, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (Ghost& g : ghosts) {
        double bearing = 2.0 * M_PI * unit(random);
        const double north = (g.Lt - lat) * kMetresPerDegree;
        const double east = (g.Ln - lon) * kMetresPerDegree * std::cos(lat * M_PI / 180.0);
        if (std::hypot(north, east) > 235.0) bearing = std::atan2(-east, -north);
        g.DLt = 5.0 * std::cos(bearing) / kMetresPerDegree;
        g.DLn = 5.0 * std::sin(bearing) / (kMetresPerDegree * std::cos(lat * M_PI / 180.0));
        g.Lt += g.DLt;
        g.Ln += g.DLn;
    }
}

// A city's ghosts as the world draws them, within 250 m of the player (the
// shipped scene's radar range is 270 m); one in twenty held by a rival.
inline std::vector<Ghost> MakeGhosts(int n, double lat, double lon, uint32_t seed) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Ghost> ghosts;
    for (int i = 0; i < n; ++i) {
        Ghost g;
        g.Name = kCharacters[random() % std::size(kCharacters)];
        const int level = 1 + static_cast<int>(random() % 8);
        g.ID = g.Name + "_" + std::to_string(i + 1) + "_" + std::to_string(20 + random() % 180) +
               "_D" + std::to_string(level % 3) + "_" + std::to_string(level) + "_" +
               std::to_string(100 * level + random() % 100);
        const double distance = 240.0 * std::sqrt(unit(random));
        const double bearing = 2.0 * M_PI * unit(random);
        g.Lt = lat + distance * std::cos(bearing) / kMetresPerDegree;
        g.Ln =
            lon + distance * std::sin(bearing) / (kMetresPerDegree * std::cos(lat * M_PI / 180.0));
        if (i % 20 == 7) {
            g.ST = "T";
            g.GR = "rival";
        }
        ghosts.push_back(std::move(g));
    }
    Step(ghosts, lat, lon, seed + 1); // roaming: each carries its last step
    return ghosts;
}

// The world's GhostsInBox text: its records through the record mapping.
inline std::string WorldText(const std::vector<Ghost>& ghosts) {
    const auto text = [](const std::string& t) { return t.empty() ? OptString() : t; };
    std::vector<JsonLocations> list;
    list.reserve(ghosts.size());
    for (const Ghost& g : ghosts)
        list.push_back({.ID = g.ID,
                        .Name = g.Name,
                        .Lt = g.Lt,
                        .Ln = g.Ln,
                        .DLn = g.DLn,
                        .DLt = g.DLt,
                        .ST = text(g.ST),
                        .GR = text(g.GR)});
    return ToJson(list);
}

// The controller's side of the feed session, as core/session_link.cpp has it.
class FeedLink final : public FeedContext {
public:
    void SendText(const std::string&) override {}
    std::string FeedCredentials() override { return {}; }
    std::string Encrypt(const std::string& plainText) override { return plainText; }
    void ArmGhostProcessing() override {}
    void Queue(InboundAction a) override {
        ActionToTake t;
        t.ActionName = std::move(a.ActionName);
        t.Parameter = std::move(a.Parameter);
        t.Parameter1 = std::move(a.Parameter1);
        t.Paramater2 = std::move(a.Paramater2);
        t.Parameter4 = std::move(a.Parameter4);
        t.Float_Parm = a.Float_Parm;
        Connection::FunctionsQueueOnMainThread.Append(std::move(t));
    }
};

// The shipped scene after a start: the session up, two seconds of frames.
struct Game {
    Engine engine{{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true}};
    Connection* c = nullptr;
    GameObject* map = nullptr;
    UserGPSPosition me;
    size_t baseChildren = 0;

    bool Start() {
        Connection::FunctionsQueueOnMainThread.Clear();
        RegisterGameComponents(engine.Registry());
        if (engine.Scenes().LoadNow("Skelvora").IsError()) return false;
        Scene& scene = *engine.Scenes().Current();
        c = scene.FindOrNull("/MePlayer")->GetComponent<Connection>();
        map = scene.FindOrNull("/map");
        c->Link.SessionToSvrInitiated = true;
        c->Ghosts.NxtGhostMove = 1.0f;
        c->Ghosts.SendGLocationEncrypet = [](const std::string&) {};
        // 2.5 s, and until the marker pool is full, as during a start's
        // splash; the 2-second network tick is not due in the next frames.
        auto& pool = GhostMarkerTable::Of(*map);
        for (int i = 0;
             i < 150 || (pool.SpareCount() < static_cast<size_t>(pool.Spares) && i < 600); ++i)
            (void)engine.Frame(kFrame);
        me = map->GetComponent<MapNav>()->GetUserGPS();
        c->Location.userGPS = me;
        baseChildren = map->ChildCount();
        return Connection::FunctionsQueueOnMainThread.Count() == 0 && !c->Ghosts.DontCreateGhosts;
    }
    // The feed thread's part: the handler queues the list.
    void Deliver(const std::string& message) {
        FeedLink link;
        HandleFeedText(link, message);
    }
    // The main thread's frame that takes the list, in seconds.
    double ListFrame() {
        const auto start = std::chrono::steady_clock::now();
        (void)engine.Frame(kFrame);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

} // namespace skv::bench
