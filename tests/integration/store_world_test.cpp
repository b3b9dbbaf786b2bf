// Buying in the store against the real world: coins are taken once and never
// below zero, and the backend's rows agree, whether the answer comes, is a
// refusal, never comes (world down), or is lost to a restart or a pause.
#include "integration/account_test_support.h"

#include "model/gamer_info.h"
#include "store/purchase.h"
#include "store/store_panel.h"

namespace skv::testing {
namespace {

const std::string kPanel = "/Canvas/StorePanel";
const std::string kPassword = "hunter-secret-1";

// Every test shares one world and one data folder, while each game is a local of its test. A
// second Play() therefore starts a fresh client on whatever the first left on disk.
class StoreWorld : public ::testing::Test {
protected:
    void SetUp() override {
        world = WorldHarness::Start();
        SkelvoraRegister r;
        r.UserName = "wraith";
        r.Password = kPassword;
        r.email = "wraith@example.org";
        auto reply = world->Post("RegisterSkelvoraGamer", ToJson(r));
        ASSERT_EQ(reply.Status, 200) << reply.Body;
        profile = FromJson<SkelvoraGamerProfile>(reply.Body).Value();
        // The balance is set to 2000 both in the profile saved to the device and in the backend,
        // so the two sides start equal and any later difference comes from the purchase.
        profile.Score = 2000;
        skv::UpdateScore s;
        s.GamerProfileId = profile.GamerProfileId;
        s.GamerName = profile.GamerName;
        s.Password = profile.Password;
        s.NPassword = profile.NSPassword;
        s.NewScore = 2000;
        ASSERT_EQ(world->Post("UpdateScore", ToJson(s)).Status, 200);
        // With this profile on the device, Play() gets a logged-in gamer without going through a
        // form.
        ASSERT_TRUE(GamerInfo(data.Path()).SaveRegisteredUser(profile));
    }
    // The backend's view of the account.
    SkelvoraGamerProfile Backend() {
        // A new login on each call reads the backend's own rows, not what a running client
        // remembers, and it uses the password, so a token changed in a client does not affect it.
        SkelvoraLogin login;
        login.UserName = "wraith";
        login.Password = kPassword;
        auto reply = world->Post("LoginSkelvoraGamer", ToJson(login));
        EXPECT_EQ(reply.Status, 200);
        return FromJson<SkelvoraGamerProfile>(reply.Body).Value();
    }
    std::unique_ptr<ClientGame> Play() {
        auto game = std::make_unique<ClientGame>(*world, data.Path());
        EXPECT_TRUE(game->RunUntil([&] { return game->Controller().GetGamer() != nullptr; }));
        return game;
    }
    // Two baits of the first card on the list, then Buy; their price.
    int PutTwoBaits(ClientGame& game) {
        game.At(kPanel)->SetActive(true);
        game.Frames(2);
        GameObject* content = game.At(kPanel + "/Scroll/ScrollContent");
        BaitUnitSale* card = nullptr;
        // Takes the first card that is not waiting to be destroyed; such children still count in
        // ChildCount().
        for (size_t i = 0; i < content->ChildCount() && !card; ++i)
            if (!content->Child(i).IsPendingDestroy())
                card = content->Child(i).GetComponent<BaitUnitSale>();
        card->AddItem();
        card->AddItem();
        // This only fills the list: each test presses Buy itself and, where it needs the cost,
        // takes it from the card's price instead of a fixed number.
        return 2 * card->Price;
    }
    StorePanel& Panel(ClientGame& game) { return *game.At(kPanel)->GetComponent<StorePanel>(); }
    // Both halves are needed: a purchase that got no answer leaves no call pending but keeps its
    // stored record. It is also true before Buy, so tests that expect goods check the bait count
    // too.
    bool Settled(ClientGame& game) {
        return !LoadPendingPurchase(game.Game()) && game.Game().Backend.Pending() == 0;
    }
    // Polls because the score may reach the backend after the client looks settled; 200 tries 20
    // ms apart give it at least four seconds.
    bool BackendScoreIs(int score) {
        for (int i = 0; i < 200; ++i) {
            if (Backend().Score == score) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::unique_ptr<WorldHarness> world;
    TempDir data;
    SkelvoraGamerProfile profile;
};

TEST_F(StoreWorld, ABoughtListReachesTheInventoryOnceForADoubleTap) {
    auto game = Play();
    const int cost = PutTwoBaits(*game);
    game->Click(kPanel + "/Footer/ButtonBuy");
    // If this call bought again, there would be four baits and the score would be 2000 minus twice
    // the cost.
    Panel(*game).Buy(); // the second tap of a double tap
    ASSERT_TRUE(game->RunUntil(
        [&] { return Settled(*game) && game->Controller().GetGamer()->Baits.size() == 2; }));
    auto gamer = game->Controller().GetGamer();
    EXPECT_EQ(gamer->Score, 2000 - cost);
    EXPECT_TRUE(BackendScoreIs(2000 - cost));
    EXPECT_EQ(Backend().Baits.size(), 2u);
    EXPECT_EQ(GamerInfo(data.Path()).GetRegsiteredUser()->Baits.size(), 2u)
        << "written to the device";
    GameObject* grid = game->At("/Canvas/BaitPanel/BaitsGrid/BaitGridContent");
    ASSERT_NE(grid, nullptr);
    size_t shown = 0;
    for (size_t i = 0; i < grid->ChildCount(); ++i) shown += !grid->Child(i).IsPendingDestroy();
    EXPECT_EQ(shown, 2u) << "the bait grid shows what was bought";
}

TEST_F(StoreWorld, ARefusedPurchaseGivesTheCoinsBack) {
    auto game = Play();
    // Changed only in the running client and after its login, so the purchase is what gets
    // refused.
    game->Controller().GetGamer()->NSPassword = "forged"; // the backend refuses (401)
    PutTwoBaits(*game);
    Panel(*game).Buy();
    // A refusal is a final answer, so the stored purchase must go as well, unlike when no answer
    // comes.
    ASSERT_TRUE(game->RunUntil([&] { return Settled(*game); }));
    EXPECT_EQ(game->Controller().GetGamer()->Score, 2000);
    EXPECT_TRUE(game->Controller().GetGamer()->Baits.empty());
    EXPECT_TRUE(Backend().Baits.empty());
    EXPECT_EQ(Backend().Score, 2000);
}

TEST_F(StoreWorld, AnUnansweredPurchaseWaitsAndArrivesOnceAfterARestart) {
    int cost = 0;
    {
        auto game = Play();
        world->Restart(); // the client's backend address is gone: no answer
        cost = PutTwoBaits(*game);
        Panel(*game).Buy();
        // Waits only for the calls to end; Settled() would stay false here, since the purchase
        // remains stored.
        ASSERT_TRUE(game->RunUntil([&] { return game->Game().Backend.Pending() == 0; }));
        EXPECT_EQ(game->Controller().GetGamer()->Score, 2000 - cost) << "spent once";
        EXPECT_TRUE(game->Controller().GetGamer()->Baits.empty());
        EXPECT_TRUE(LoadPendingPurchase(game->Game())) << "kept for the next login";
    }
    auto again = Play(); // the world's new address
    ASSERT_TRUE(again->RunUntil(
        [&] { return Settled(*again) && again->Controller().GetGamer()->Baits.size() == 2; }));
    EXPECT_EQ(again->Controller().GetGamer()->Score, 2000 - cost);
    EXPECT_EQ(Backend().Baits.size(), 2u);
}

TEST_F(StoreWorld, ARestartBeforeTheAnswerStoresTheItemsOnce) {
    int cost = 0;
    {
        auto game = Play();
        cost = PutTwoBaits(*game);
        Panel(*game).Buy();
        // Let the request reach the world, but the answer never reach the game.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // The first game is destroyed by now, so the second finds the unfinished purchase in the data
    // folder and sends it again.
    auto again = Play();
    ASSERT_TRUE(again->RunUntil(
        [&] { return Settled(*again) && again->Controller().GetGamer()->Baits.size() == 2; }));
    EXPECT_EQ(again->Controller().GetGamer()->Score, 2000 - cost);
    EXPECT_EQ(Backend().Baits.size(), 2u) << "sent twice, stored once";
    EXPECT_TRUE(BackendScoreIs(2000 - cost));
}

TEST_F(StoreWorld, APauseMidPurchaseThatReloadsTheSceneStillEndsWithTheItemsOnce) {
    auto game = Play();
    const int cost = PutTwoBaits(*game);
    Panel(*game).Buy();
    game->GetEngine().SetApplicationPaused(true);
    game->Frames(7 * 60);
    game->GetEngine().SetApplicationPaused(false);
    game->Frames(2); // the scene reloads and logs in from the stored profile
    ASSERT_TRUE(game->RunUntil([&] {
        // Fetched anew on each pass and checked for null, because after the reload there is no
        // gamer until the login completes.
        auto g = game->Controller().GetGamer();
        return g && Settled(*game) && g->Baits.size() == 2;
    }));
    EXPECT_EQ(game->Controller().GetGamer()->Score, 2000 - cost);
    EXPECT_EQ(Backend().Baits.size(), 2u);
}

} // namespace
} // namespace skv::testing
