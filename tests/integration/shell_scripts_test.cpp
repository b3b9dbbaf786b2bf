// The shell's scripts (tests/scripts/shell_*.skv) run by the client program
// against a world, headless and in its window on Xvfb: three hunters with
// ranks registered through the world, then a new player sees them on the
// leaderboard in the world's order, shares a screenshot (the PNG in the cache
// folder decodes, and in the window it holds the drawn screen) and the link;
// back as the stored player, the city map opens with its badge and keeps the
// view inside its picture. A list longer than its view scrolls by drag.
#include "integration/script_fixture.h"

#include "engine/render/picture.h"
#include "model/backend_records.h"
#include "model/json.h"

#include <gtest/gtest.h>

#include <set>

namespace skv::testing {
namespace {

constexpr const char* kShareLink = "https://skelvora.example/play";

class ShellScripts : public WindowOrHeadless {
protected:
    // A hunter of the world with a rank and a collected weight.
    void Hunter(const std::string& name, const char* level, int weight) {
        SkelvoraRegister request;
        request.UserName = name;
        request.Password = "secret-" + name;
        request.email = name + "@example.org";
        const auto registered = world->Post("RegisterSkelvoraGamer", ToJson(request));
        ASSERT_EQ(registered.Status, 200) << registered.Body;
        auto profile = FromJson<SkelvoraGamerProfile>(registered.Body);
        ASSERT_FALSE(profile.IsError());
        UpdateWeights update;
        SetCredentials(update, *profile);
        update.NewWeight = weight;
        update.NewLevel = level;
        const auto updated = world->Post("UpdateWeights", ToJson(update),
                                         RequestFrom{.Token = profile->NSPassword.value_or("")});
        ASSERT_EQ(updated.Status, 200) << updated.Body;
    }

    int Run(const std::string& script, std::string* output) {
        return Status(
            Play(script, "player",
                 {.Extra = {"--set", std::string("services.share_link=\"") + kShareLink + "\""},
                  .GamePorts = false}),
            output);
    }
};

TEST_P(ShellScripts, TheLeaderboardInTheWorldsOrderSharingAndTheCityMap) {
    Hunter("bravo", "Level3", 300);
    Hunter("ace", "Level5", 50);
    Hunter("delta", "Level1", 10);
    std::string out;
    ASSERT_EQ(Run("shell_leaderboard.skv", &out), 0) << out;

    // The screenshot: a PNG of the screen in the cache folder.
    const auto shot = dir.Path() / "cache" / "shared img.png";
    ASSERT_TRUE(std::filesystem::exists(shot)) << out;
    auto picture = ReadPicture(shot);
    ASSERT_FALSE(picture.IsError()) << picture.GetError().Message;
    EXPECT_GT(picture->Width, 0);
    EXPECT_GT(picture->Height, picture->Width) << "a portrait screen";
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 3 < picture->Rgba.size(); i += 4 * 97)
        colours.insert(picture->Rgba[i] << 16 | picture->Rgba[i + 1] << 8 | picture->Rgba[i + 2]);
    const std::string log = ReadAll(dir.Path() / "player" / "skelvora.log");
    if (GetParam()) {
        // The drawn leaderboard, handed to the desktop (its file manager, or
        // the path on the clipboard where there is none).
        EXPECT_GT(colours.size(), 20u) << "the window's picture holds the drawn screen";
        EXPECT_TRUE(log.find("shared: the folder") != std::string::npos ||
                    log.find("shared: the path") != std::string::npos)
            << log;
        EXPECT_TRUE(log.find("shared: the text is on the clipboard") != std::string::npos) << log;
    } else {
        EXPECT_EQ(colours.size(), 1u) << "headless, nothing is drawn";
        EXPECT_NE(log.find("share sheet: the file " + shot.string()), std::string::npos) << log;
        EXPECT_NE(log.find(std::string("share sheet: the text ") + kShareLink), std::string::npos)
            << log;
    }
    // The cached list: the second opening asked nothing.
    size_t fetched = 0;
    for (size_t at = log.find("GetLeaderboard: 4 hunters"); at != std::string::npos;
         at = log.find("GetLeaderboard: 4 hunters", at + 1))
        ++fetched;
    EXPECT_EQ(fetched, 1u) << log;

    ASSERT_EQ(Run("shell_city_map.skv", &out), 0) << out;
}

TEST_P(ShellScripts, ALeaderboardLongerThanItsViewScrollsByDrag) {
    for (int i = 0; i < 14; ++i) Hunter("hunter" + std::to_string(i), "Level2", 100 + 10 * i);
    std::string out;
    ASSERT_EQ(Run("shell_leaderboard_scroll.skv", &out), 0) << out;
}

SKV_WINDOW_AND_HEADLESS(ShellScripts);

} // namespace
} // namespace skv::testing
