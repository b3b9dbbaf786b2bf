// The map scripts (tests/scripts/map_*.skv) run by the headless client program
// against a world: after a registration, the stored player comes back to the
// map, finds the world's ghosts around the start as named markers with
// distance labels, walks to the slide limit and gets a new image; a replayed
// track moves the player to the slide limit too.
#include "integration/script_fixture.h"
#include "map/geo.h"
#include "world/game/ghost_world.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace skv::testing {
namespace {

const std::filesystem::path kTrack =
    std::filesystem::path(SKV_ASSETS_DIR) / "tracks" / "demo_walk.gpx";
// The scene's start of the simulated walk (assets/scene/map.json) and the
// radar range of zoom 16.
constexpr double kStartLat = 25.19, kStartLon = 55.21;
constexpr int kRadarRange = 265;

class MapScripts : public ScriptWorld {
protected:
    // Runs one script headless on the player's data dir, with the world's
    // game ports; returns the exit status and keeps the output.
    int Run(const std::string& script, std::vector<std::string> extra, std::string* output) {
        const ClientExit run = Play(script, "player", {.Extra = std::move(extra)});
        *output = run.Output;
        return run.Status;
    }
};

TEST_F(MapScripts, GhostsAroundThePlayerAWalkAndAReplayedTrack) {
    // The script names ghosts of the world's seed that start well inside the
    // radar range, so a few steps of theirs and the walk keep them on the map.
    world::GhostWorld seeded(world->World().Options().Seed);
    const std::string city = world::GhostWorld::CityAt(kStartLat, kStartLon);
    seeded.EnsureCity(city, kStartLat, kStartLon);
    const std::string script = ReadAll(ScriptsDir() / "map_ghosts.skv");
    std::set<std::string> named;
    const std::regex marker(R"(/map/([A-Za-z]+(?:_[0-9A-Z]+){5}))");
    for (auto it = std::sregex_iterator(script.begin(), script.end(), marker);
         it != std::sregex_iterator(); ++it)
        named.insert((*it)[1]);
    ASSERT_FALSE(named.empty());
    std::map<std::string, int> start;
    std::ostringstream near;
    for (const auto& g : seeded.Ghosts(city)) {
        start[g.ID] = static_cast<int>(geo::distanceF(g.Lt, g.Ln, kStartLat, kStartLon));
        if (start[g.ID] < 100) near << " " << g.ID << " (" << start[g.ID] << " m)";
    }
    for (const std::string& id : named) {
        ASSERT_TRUE(start.contains(id))
            << id << " is not a ghost of the seed; near the start:" << near.str();
        EXPECT_LT(start[id], 100) << id << " starts too far out; near the start:" << near.str();
    }

    std::string out;
    ASSERT_EQ(Run("account_register.skv", {}, &out), 0) << out;
    ASSERT_EQ(Run("map_ghosts.skv", {}, &out), 0) << out;
    // Every marker the map shows at the end is within the radar range and
    // labelled in whole metres.
    const std::regex label(
        R"(\n\s+([A-Za-z]+(?:_[0-9A-Z]+){5}) \[Momo\]\n\s+txtDistance text="([0-9]+) m")");
    size_t shown = 0;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), label);
         it != std::sregex_iterator(); ++it) {
        ++shown;
        EXPECT_LE(std::stoi((*it)[2]), kRadarRange) << (*it)[1];
    }
    EXPECT_GE(shown, named.size()) << out;

    ASSERT_EQ(Run("map_replay.skv",
                  {"--set", "location.source=\"replay\"", "--set",
                   "location.replay_file=\"" + kTrack.string() + "\""},
                  &out),
              0)
        << out;
}

} // namespace
} // namespace skv::testing
