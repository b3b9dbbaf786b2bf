// The leaderboard in the game scene against a loopback backend: the numbering
// of the rows, the cache (the second tap asks nothing, the warm-up never opens
// the panel, an empty list counts as cached), a refresh replacing every row, a
// failed or unreadable answer keeping the earlier list and rows; then the two
// share buttons headless (the PNG in the cache folder decodes; the link goes
// to the share sheet and ghost taps stay off).
#include "hunt/support/bait_fixture.h"

#include "engine/platform/system_services.h"
#include "engine/render/picture.h"
#include "hunt/track_momo.h"
#include "squad/squad_rows.h"
#include "ui/leaderboard.h"

#include <fstream>

namespace skv::test {
namespace {

const std::string kPanel = "/Canvas/LeaderboardPanel";
const std::string kContent = kPanel + "/LeaderboardScroll/LeaderboardContent";

TEST(LeaderboardRows, NumberFromOneInListOrderWithTheirRankPictures) {
    std::vector<LeaderBoard> players(3);
    players[0].GamerName = "ace";
    players[0].LevelX = "Level7";
    players[1].GamerName = "bravo";
    players[1].LevelX = "Level3";
    players[2].GamerName = std::nullopt;
    players[2].LevelX = std::nullopt;
    const auto rows = LeaderboardRows(players);
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        const char *OrderNo, *Name, *Sprite;
    } want[] = {
        {"1.", "ace", "Ranks/Level7"}, {"2.", "bravo", "Ranks/Level3"}, {"3.", "", "Ranks/"}};
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].OrderNo, want[i].OrderNo);
        EXPECT_EQ(rows[i].GamerName, want[i].Name);
        EXPECT_EQ(rows[i].RankSprite, want[i].Sprite);
    }
    EXPECT_TRUE(LeaderboardRows({}).empty());
}

std::string ListOf(std::initializer_list<std::pair<const char*, const char*>> players) {
    std::vector<LeaderBoard> rows;
    for (const auto& [name, level] : players) {
        LeaderBoard row;
        row.GamerName = name;
        row.LevelX = level;
        row.NoOfBattles = 2;
        rows.push_back(row);
    }
    return ToJson(rows);
}

class LeaderboardScene : public BaitScene {
protected:
    void SetUp() override {
        BaitScene::SetUp();
        game->Settings.CacheDir = dir / "cache";
        game->Settings.ShareLink = "https://skelvora.example/play";
    }
    size_t Fetches() { return backend.CallsTo("GetLeaderboard").size(); }
    std::vector<std::string> Rows(const char* child) {
        std::vector<std::string> out;
        for (GameObject* row : squad::LiveChildren(*Find(kContent)))
            out.push_back(row->FindChildOrNull(child)->GetComponent<Text>()->Value);
        return out;
    }
    std::vector<std::string> Names() { return Rows("lblMemberName"); }
    bool PanelShown() { return Shown(kPanel); }
    void TapButton() { Controller().GetLeaderboardViaLeaderboardPanel(); }
    RecordedSystemServices& System() {
        return *dynamic_cast<RecordedSystemServices*>(game->System.get());
    }
};

TEST_F(LeaderboardScene, FirstTapFetchesThenOpensASecondOpensAtOnceWithoutAsking) {
    backend.Answer("GetLeaderboard", 200, ListOf({{"ace", "Level5"}, {"bravo", "Level3"}}));
    // The button before the main screen's opening has warmed the cache (its
    // own test below): the cache is empty.
    Find("/Canvas/MainScreen/btnLeaderboard")->GetComponent<Button>()->Click();
    EXPECT_FALSE(PanelShown()) << "the panel waits for the list";
    ASSERT_TRUE(UntilAnswered("GetLeaderboard"));
    Frames(1);
    EXPECT_TRUE(PanelShown());
    EXPECT_EQ(Names(), (std::vector<std::string>{"ace", "bravo"}));
    EXPECT_EQ(Rows("lblOrderNo"), (std::vector<std::string>{"1.", "2."}));
    EXPECT_EQ(squad::LiveChildren(*Find(kContent))[0]
                  ->FindChildOrNull("imgLevel")
                  ->GetComponent<Image>()
                  ->Sprite,
              "Ranks/Level5");
    // The request names the player.
    const auto body = backend.CallsTo("GetLeaderboard")[0].Body;
    EXPECT_NE(body.find("\"UserName\":\"me\""), std::string::npos) << body;

    Find(kPanel + "/Footer/btnClose")->GetComponent<Button>()->Click();
    EXPECT_FALSE(PanelShown());
    TapButton();
    EXPECT_TRUE(PanelShown()) << "the cached list opens at once";
    Frames(5);
    EXPECT_EQ(Fetches(), 1u);
    EXPECT_EQ(Controller().Leaderboard.FetchesStarted, 1);
}

TEST_F(LeaderboardScene, TheWarmUpFillsTheCacheAndNeverOpensThePanel) {
    backend.Answer("GetLeaderboard", 200, ListOf({{"ace", "Level5"}}));
    Controller().WarmLeaderboardCache();
    ASSERT_TRUE(UntilAnswered("GetLeaderboard"));
    Frames(2);
    EXPECT_FALSE(PanelShown());
    ASSERT_TRUE(Controller().Leaderboard.top_10_players);
    EXPECT_EQ(Controller().Leaderboard.top_10_players->size(), 1u);
    // A second warm-up asks nothing; the button then opens without asking.
    Controller().WarmLeaderboardCache();
    TapButton();
    EXPECT_TRUE(PanelShown());
    Frames(3);
    EXPECT_EQ(Fetches(), 1u);
}

TEST_F(LeaderboardScene, TheMainScreensOpeningWarmsTheCache) {
    backend.Answer("GetLeaderboard", 200, ListOf({{"ace", "Level5"}, {"bravo", "Level3"}}));
    Find("/Canvas/MainScreen")->SetActive(true);
    ASSERT_TRUE(UntilAnswered("GetLeaderboard"));
    Frames(2);
    EXPECT_FALSE(PanelShown());
    ASSERT_TRUE(Controller().Leaderboard.top_10_players);
    EXPECT_EQ(Controller().Leaderboard.top_10_players->size(), 2u);
}

TEST_F(LeaderboardScene, ARefreshReplacesEveryRowAndNumbersFromOneAgain) {
    backend.Answer("GetLeaderboard", 200,
                   ListOf({{"ace", "Level5"}, {"bravo", "Level3"}, {"cat", "Level1"}}));
    TapButton();
    ASSERT_TRUE(UntilAnswered("GetLeaderboard"));
    Frames(1);
    backend.Answer("GetLeaderboard", 200, ListOf({{"dora", "Level9"}, {"ace", "Level5"}}));
    Controller().GetLeaderBoard(true, false);
    ASSERT_TRUE(UntilAnswered("GetLeaderboard", 2));
    Frames(2);
    EXPECT_EQ(Names(), (std::vector<std::string>{"dora", "ace"}));
    EXPECT_EQ(Rows("lblOrderNo"), (std::vector<std::string>{"1.", "2."}));
    EXPECT_EQ(Controller().Leaderboard.top_10_players->front().GamerName, "dora");
}

TEST_F(LeaderboardScene, AFailedOrUnreadableAnswerKeepsTheListAndTheRows) {
    backend.Answer("GetLeaderboard", 200, ListOf({{"ace", "Level5"}, {"bravo", "Level3"}}));
    TapButton();
    ASSERT_TRUE(UntilAnswered("GetLeaderboard"));
    Frames(1);
    Find(kPanel)->SetActive(false);
    const struct {
        int Status;
        const char* Body;
    } failures[] = {{500, "[]"}, {401, ""}, {200, "{not json"}, {200, "{\"GamerName\":\"x\"}"}};
    size_t calls = 1;
    for (const auto& f : failures) {
        backend.Answer("GetLeaderboard", f.Status, f.Body);
        Controller().GetLeaderBoard(true, true);
        ASSERT_TRUE(UntilAnswered("GetLeaderboard", ++calls));
        Frames(2);
        EXPECT_EQ(Names(), (std::vector<std::string>{"ace", "bravo"})) << f.Status << " " << f.Body;
        EXPECT_EQ(Controller().Leaderboard.top_10_players->size(), 2u);
        EXPECT_FALSE(PanelShown()) << "nothing new to show";
    }
}

TEST_F(LeaderboardScene, AnEmptyListClearsThePanelAndCountsAsCached) {
    backend.Answer("GetLeaderboard", 200, ListOf({{"ace", "Level5"}}));
    Controller().GetLeaderBoard(true, false);
    ASSERT_TRUE(UntilAnswered("GetLeaderboard"));
    Frames(1);
    backend.Answer("GetLeaderboard", 200, "[]");
    Controller().GetLeaderBoard(true, false);
    ASSERT_TRUE(UntilAnswered("GetLeaderboard", 2));
    Frames(2);
    EXPECT_TRUE(Names().empty());
    ASSERT_TRUE(Controller().Leaderboard.top_10_players);
    EXPECT_TRUE(Controller().Leaderboard.top_10_players->empty());
    TapButton();
    EXPECT_TRUE(PanelShown());
    Frames(3);
    EXPECT_EQ(Fetches(), 2u);
}

TEST_F(LeaderboardScene, TheScreenshotIsAPngOfTheScreenInTheCacheFolderThenShared) {
    const auto file = dir / "cache" / kSharedImageName;
    // An older picture is replaced.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "old";
    Controller().TestShare();
    EXPECT_TRUE(System().SharedFiles.empty()) << "the frame is not drawn yet";
    Frames(1);
    ASSERT_EQ(System().SharedFiles.size(), 1u);
    EXPECT_EQ(System().SharedFiles[0], file);
    auto picture = ReadPicture(file);
    ASSERT_FALSE(picture.IsError()) << picture.GetError().Message;
    EXPECT_EQ(picture->Width, 540);
    EXPECT_EQ(picture->Height, 960);
    EXPECT_EQ(Controller().Leaderboard.ScreenshotsShared, 1);
}

TEST_F(LeaderboardScene, TheLinkGoesToTheShareSheetAndGhostTapsStayOff) {
    auto* taps = Find("/Canvas/SkelvoraClickGO")->GetComponent<SkelvoraClicked>();
    ASSERT_NE(taps, nullptr);
    taps->DontCheck = false;
    Find(kPanel + "/Footer/btnShareLink")->GetComponent<Button>()->Click();
    ASSERT_EQ(System().SharedTexts.size(), 1u);
    EXPECT_EQ(System().SharedTexts[0], "https://skelvora.example/play");
    EXPECT_TRUE(taps->DontCheck);
    Frames(3);
    EXPECT_TRUE(taps->DontCheck);
    // Closing the panel gives them back.
    Controller().CloseLeaderboardPanel();
    EXPECT_FALSE(taps->DontCheck);
}

} // namespace
} // namespace skv::test
