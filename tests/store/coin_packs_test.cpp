// Coin packs and rewarded videos on the game scene with the scripted store
// and video player: every answer of the store and the player, what each pays,
// the dialogs, the backend records, and the video offers of the message box.
#include "hunt/track_momo.h"
#include "store/coin_packs.h"
#include "store/support/rewards_fixture.h"
#include "ui/dialogs.h"
#include "ui/system_message_skel.h"

#include <gtest/gtest.h>

#include <set>

namespace skv::test {
namespace {

// Taps the game scene's own buttons to buy coins and watch videos, while each test decides what
// the scripted store and video player answer. A tap starts a purchase or a video, Confirm, Cancel
// or End settles it, and the outcome is read from the score, the dialogs and the calls the backend
// got. StartStore comes first because it starts the scene, and OpenCoinTab must follow before a
// card is used. The video tests derive from the store fixture to share these helpers. Posts travel
// over real connections, so they are waited for and compared without regard to their order.
const std::string kContent = "/Canvas/StorePanel/Scroll/ScrollContent";

class CoinPacks : public RewardsScene {
protected:
    // Puts the bonus off with its Later button; the tests then count from a score of 1000. With
    // false the store's initialisation stays unanswered, so that a test can make it fail or leave
    // it open.
    void StartStore(bool initialise = true) {
        Start(Utc(2026, 12, 24));
        Click("/Canvas/BonusPanel/Bonus/btnLater");
        if (initialise) Store().AnswerInitialization();
    }
    // The unchecked cast relies on the base fixture having put the scripted services into the
    // game; the one for the videos does too.
    ScriptedPurchaseService& Store() {
        return static_cast<ScriptedPurchaseService&>(*game->Purchases);
    }
    ScriptedVideoService& Videos() { return static_cast<ScriptedVideoService&>(*game->Videos); }
    // A frame runs after each step, so that the tab has built its cards before a test looks them
    // up by path.
    void OpenCoinTab() {
        At("/Canvas/StorePanel")->SetActive(true);
        Frames(1);
        Click("/Canvas/StorePanel/Tabs/BuyCoinsButton");
        Frames(1);
    }
    // The live card of the coin tab named `name` (the copy keeps its template's name).
    std::string CardPath(const std::string& name) { return kContent + "/" + name; }
    void Buy(const std::string& card) { Click(CardPath(card) + "/Button"); }
    bool ErrorShown() { return Visible("/Canvas/PurcahseErrorDialog"); }
    bool ThanksShown() { return Visible("/Canvas/PurchaseDialog"); }
    bool WallUp() { return Visible("/Canvas/TempWallWhenPurcahse"); }
    // Lets posts reach the loopback backend.
    void Settle() {
        FramesUntil([] { return false; }, 60);
    }
};

TEST_F(CoinPacks, TheCoinTabHoldsTheFreeCoinsCardThenThePacksInOrder) {
    StartStore();
    OpenCoinTab();
    GameObject* content = At(kContent);
    std::vector<std::string> names;
    for (size_t i = 0; i < content->ChildCount(); ++i)
        if (!content->Child(i).IsPendingDestroy()) names.push_back(content->Child(i).Name());
    EXPECT_EQ(names,
              (std::vector<std::string>{"FreeCoins", "K1UnitSale", "K2UnitSale", "K3UnitSale"}));
    auto* talk = At(CardPath("FreeCoins") + "/Button")->GetComponent<TalkToAd>();
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(talk->GetAds(), At("/Canvas/RewardServices")->GetComponent<Ads>())
        << "the tab gives the card its Ads";
}

TEST_F(CoinPacks, AConfirmedPackPaysItsCoinsTellsTheBackendAndIsConsumed) {
    const std::pair<const char*, std::int32_t> packs[] = {
        {"K1UnitSale", 3000}, {"K2UnitSale", 16000}, {"K3UnitSale", 33000}};
    StartStore();
    OpenCoinTab();
    // Grows with the packs: 1000, then 4000, 20000 and 53000.
    std::int32_t expected = 1000;
    for (auto [card, coins] : packs) {
        Buy(card);
        ASSERT_TRUE(Store().InProgress()) << card;
        EXPECT_TRUE(WallUp());
        EXPECT_TRUE(Controller().Lifecycle.AddsOrPurcahseIsOn);
        EXPECT_EQ(Score(), expected) << "nothing before the store answers";
        ASSERT_TRUE(Store().Confirm());
        Frames(1);
        expected += coins;
        EXPECT_EQ(Score(), expected) << card;
        EXPECT_TRUE(ThanksShown());
        EXPECT_FALSE(WallUp());
        EXPECT_FALSE(Controller().Lifecycle.AddsOrPurcahseIsOn);
        // Closed by hand, so that the next round's check sees a dialog opened by its own purchase.
        At("/Canvas/PurchaseDialog")->SetActive(false);
    }
    EXPECT_TRUE(Store().Pending().empty());
    EXPECT_EQ(Store().Consumed(), (std::vector<std::string>{"coins_3k", "coins_16k", "coins_33k"}));
    ASSERT_TRUE(FramesUntil([&] { return CallsTo("AddBuyCoins") == 3; }));
    // One record a pack, with the product and its coins (in any order: each
    // post has its own connection), and the player's credentials.
    std::set<std::string> records;
    for (const auto& call : backend.CallsTo("AddBuyCoins")) {
        EXPECT_NE(call.Body.find("\"NPassword\":\"ns-me\""), std::string::npos) << call.Body;
        // A record counts when one body names both the product and that product's coins. With
        // exactly three calls and three different products in the set, each pack was reported
        // once.
        for (const CoinPack& pack : kCoinPacks)
            if (call.Body.find(std::string("\"CoinsSymbol\":\"") + pack.ProductId + "\"") !=
                    std::string::npos &&
                call.Body.find("\"Coins\":" + std::to_string(pack.Coins)) != std::string::npos)
                records.insert(pack.ProductId);
    }
    EXPECT_EQ(records, (std::set<std::string>{"coins_16k", "coins_33k", "coins_3k"}));
    EXPECT_EQ(game->Files.GetRegsiteredUser()->Score, expected) << "the profile is stored";
}

TEST_F(CoinPacks, EveryFailureShowsTheErrorAndPaysNothing) {
    StartStore();
    OpenCoinTab();
    // The player cancels the sheet; the store refuses the payment; the store
    // does not sell the pack now; the store delivers a product the game does
    // not sell.
    Buy("K1UnitSale");
    ASSERT_TRUE(Store().Cancel());
    Frames(1);
    EXPECT_TRUE(ErrorShown());
    EXPECT_FALSE(WallUp());
    // Each failure's dialog is closed before the next, or the following check would pass on the
    // old one.
    At("/Canvas/PurcahseErrorDialog")->SetActive(false);

    // Must be set before the tap: the store refuses at once, so no purchase is in progress when
    // Buy returns.
    Store().FailNext = PurchaseFailureReason::PaymentDeclined;
    Buy("K2UnitSale");
    EXPECT_FALSE(Store().InProgress());
    EXPECT_TRUE(ErrorShown());
    EXPECT_TRUE(log::CapturedContains(
        "OnPurchaseFailed: FAIL. Product: 'coins_16k', PurchaseFailureReason: PaymentDeclined"));
    At("/Canvas/PurcahseErrorDialog")->SetActive(false);

    Store().SetAvailable("coins_33k", false);
    Buy("K3UnitSale");
    // The cancelled and the declined purchase make two; the pack that is not on sale adds none.
    EXPECT_EQ(Store().PurchasesStarted(), 2) << "not offered: no purchase starts";
    EXPECT_TRUE(ErrorShown());
    EXPECT_TRUE(log::CapturedContains("BuyProductID: FAIL. Not purchasing product"));
    At("/Canvas/PurcahseErrorDialog")->SetActive(false);

    // Comes without a tap. The unknown product pays nothing but is still consumed, or the store
    // would keep offering it.
    Store().Deliver("coins_999k");
    Frames(1);
    EXPECT_TRUE(ErrorShown());
    EXPECT_EQ(Store().Consumed(), std::vector<std::string>{"coins_999k"})
        << "never delivered again";

    EXPECT_EQ(Score(), 1000);
    EXPECT_FALSE(ThanksShown());
    // Gives a wrongly sent post time to arrive before the zero counts are checked.
    Settle();
    EXPECT_EQ(CallsTo("AddBuyCoins"), 0u);
    EXPECT_EQ(CallsTo("UpdateScore"), 0u);
}

TEST_F(CoinPacks, AStoreNotInitialisedRefusesEveryPack) {
    // The first round leaves the store without an answer, the second has it answer with a failure.
    // Both must refuse the pack in the same way.
    for (bool failed : {false, true}) {
        StartStore(false);
        if (failed) {
            Store().FailInitialization = InitializationFailureReason::PurchasingUnavailable;
            Store().AnswerInitialization();
            EXPECT_TRUE(log::CapturedContains("OnInitializeFailed InitializationFailureReason:"));
        }
        OpenCoinTab();
        Buy("K1UnitSale");
        EXPECT_TRUE(ErrorShown()) << failed;
        EXPECT_FALSE(WallUp());
        EXPECT_EQ(Store().PurchasesStarted(), 0);
        EXPECT_EQ(Score(), 1000);
    }
}

TEST_F(CoinPacks, APurchaseNeverConfirmedComesAgainAndWaitsForThePlayer) {
    StartStore();
    OpenCoinTab();
    Buy("K1UnitSale");
    // The store took the money, and the scene went before the game heard it.
    Store().RemoveListener(IAPManager::instance);
    ASSERT_TRUE(Store().Confirm());
    EXPECT_EQ(Score(), 1000);
    ASSERT_EQ(Store().Pending().size(), 1u);

    // The scene starts again: the store answers before the login has.
    ASSERT_FALSE(engine->Scenes().LoadNow("Skelvora").IsError());
    Frames(1);
    Store().AnswerInitialization();
    Frames(2);
    EXPECT_EQ(Store().Pending().size(), 1u) << "not consumed without a player to pay";
    // Takes the place of the login. Once a player is there, one frame is enough to pay the waiting
    // pack: 1000 + 3000 = 4000.
    auto profile = std::make_shared<SkelvoraGamerProfile>();
    profile->GamerProfileId = 7;
    profile->GamerName = "me";
    profile->Score = 1000;
    Controller().Player.Gamer = profile;
    Frames(1);
    EXPECT_EQ(Score(), 4000);
    EXPECT_TRUE(Store().Pending().empty());
    EXPECT_EQ(Store().Consumed(), std::vector<std::string>{"coins_3k"});
}

TEST_F(CoinPacks, ACardTypeMustMatchExactly) {
    StartStore();
    OpenCoinTab();
    auto* card = At(CardPath("K1UnitSale") + "/Button")->GetComponent<CoinUnitSale>();
    // Near misses in case and spacing, and an empty kind. Each is refused before the wall goes up,
    // so the screen does not stay blocked.
    for (const char* kind : {"3k", "16k", "33 K", ""}) {
        card->CoinsType = kind;
        card->BuyCoins();
    }
    EXPECT_EQ(Store().PurchasesStarted(), 0);
    EXPECT_FALSE(WallUp());
}

// Adds the video side to the store's helpers. TapFreeCoins uses the main screen's button, whose
// videos pay 150.
class RewardedVideos : public CoinPacks {
protected:
    Ads& TheAds() { return *At("/Canvas/RewardServices")->GetComponent<Ads>(); }
    void TapFreeCoins() { Click("/Canvas/MainScreen/FreeCoinsHolder/btnWatchAdd"); }
    std::string BoxTitle() { return TextOf("/Canvas/SkelvoraBustedDBox/ContainerPanel/Title"); }
};

TEST_F(RewardedVideos, FinishedOrSkippedPays150WithTheMessageAndTellsTheBackend) {
    StartStore();
    ASSERT_TRUE(Visible("/Canvas/MainScreen/FreeCoinsHolder/btnWatchAdd"))
        << "the main screen's opening shows the button";
    std::int32_t expected = 1000;
    // A skipped video pays like a finished one, so the score goes from 1000 to 1150 and then 1300.
    for (ShowResult end : {ShowResult::Finished, ShowResult::Skipped}) {
        TapFreeCoins();
        ASSERT_TRUE(Videos().Playing());
        EXPECT_TRUE(Controller().Lifecycle.AddsOrPurcahseIsOn);
        ASSERT_TRUE(Videos().End(end));
        Frames(1);
        expected += 150;
        EXPECT_EQ(Score(), expected) << ResultName(end);
        EXPECT_TRUE(Visible("/Canvas/SkelvoraBustedDBox/ContainerPanel"));
        EXPECT_EQ(BoxTitle(), "Free Coins!");
        EXPECT_EQ(TextOf("/Canvas/SkelvoraBustedDBox/ContainerPanel/Msg"),
                  "150 coins from HQ! Come back for more");
        EXPECT_TRUE(Visible("/Canvas/SkelvoraBustedDBox/ContainerPanel/CoinImage"));
        EXPECT_FALSE(Controller().Lifecycle.AddsOrPurcahseIsOn);
        Click("/Canvas/SkelvoraBustedDBox/ContainerPanel/Ok1");
    }
    // Both posts must be in before the first is read by index. Either may be first, as both carry
    // 150.
    ASSERT_TRUE(FramesUntil([&] { return CallsTo("AddAds") == 2; }));
    EXPECT_NE(backend.CallsTo("AddAds")[0].Body.find("\"Coins\":150"), std::string::npos);
}

TEST_F(RewardedVideos, AClosedVideoPaysNothingAndTheNextOneCanStillBeWatched) {
    StartStore();
    TapFreeCoins();
    ASSERT_TRUE(Videos().End(ShowResult::Failed));
    Frames(1);
    EXPECT_EQ(Score(), 1000);
    EXPECT_FALSE(Visible("/Canvas/SkelvoraBustedDBox/ContainerPanel"));
    EXPECT_FALSE(TheAds().AddShowing);
    TapFreeCoins();
    EXPECT_TRUE(Videos().Playing()) << "a failed video does not block the next";
    Videos().End(ShowResult::Finished);
    // No frame runs between the end of the video and this check, so the coins are paid within End
    // itself.
    EXPECT_EQ(Score(), 1150);
    Settle();
    // The one call belongs to the finished video; the failed one reports nothing.
    EXPECT_EQ(CallsTo("AddAds"), 1u);
}

TEST_F(RewardedVideos, NotReadyOrAnErrorShowsTheDialogAndPaysNothing) {
    StartStore();
    // Two ways to fail: here no video is ready and none is shown, while ErrorNext below lets the
    // request go ahead and fail with an error.
    Videos().Available = false;
    TapFreeCoins();
    EXPECT_EQ(Videos().Shown(), 0);
    EXPECT_TRUE(Visible("/Canvas/AdsNotReadyDialog"));
    auto& taps = *At("/Canvas/SkelvoraClickGO")->GetComponent<SkelvoraClicked>();
    EXPECT_TRUE(taps.DontCheck) << "no ghost taps under the dialog";
    Click("/Canvas/AdsNotReadyDialog/Ok");
    EXPECT_FALSE(taps.DontCheck) << "back once it closes";
    Videos().Available = true;
    Videos().ErrorNext = "no fill";
    TapFreeCoins();
    EXPECT_TRUE(Visible("/Canvas/AdsNotReadyDialog"));
    EXPECT_FALSE(TheAds().AddShowing);
    EXPECT_EQ(Score(), 1000);
}

TEST_F(RewardedVideos, TappingTwiceWhileAVideoPlaysShowsOne) {
    StartStore();
    TapFreeCoins();
    // Calls the method directly, so that the refusal is tested in Ads itself whatever the button
    // does. The second request is ignored without an error dialog.
    TheAds().ShowRewardedVideo(true, -1);
    EXPECT_EQ(Videos().Shown(), 1);
    EXPECT_FALSE(Visible("/Canvas/AdsNotReadyDialog"));
}

TEST_F(RewardedVideos, ADoubleRewardPaysItsFigureAndTheNextFreeVideo150) {
    StartStore();
    // The message box's double-reward offer, as a won battle shows it.
    auto& box = *At("/Canvas/SkelvoraBustedDBox")->GetComponent<SystemMessageSkel>();
    // The 300 is the offer's reward. The score must go from 1000 to 1300 and then, with the free
    // video, to 1450: the figure of 300 may not stick to the next one.
    box.SetTitleMsg("Well done!", "x", 1, 1, 0, 1, "Collect", true, 300, false, false);
    box.ShowBox();
    Frames(1);
    Click("/Canvas/SkelvoraBustedDBox/ContainerPanel/Ads");
    ASSERT_TRUE(Videos().Playing()) << "the box's video button starts a video";
    Videos().End(ShowResult::Finished);
    Frames(1);
    EXPECT_EQ(Score(), 1300);
    EXPECT_FALSE(Visible("/Canvas/SkelvoraBustedDBox/ContainerPanel")) << "no free-coins message";
    TapFreeCoins();
    Videos().End(ShowResult::Skipped);
    EXPECT_EQ(Score(), 1450);
    ASSERT_TRUE(FramesUntil([&] { return CallsTo("AddAds") == 2; }));
    // Each post has its own connection: they may arrive in either order.
    std::multiset<std::string> coins;
    for (const auto& call : backend.CallsTo("AddAds"))
        for (const char* figure : {"\"Coins\":300", "\"Coins\":150"})
            if (call.Body.find(figure) != std::string::npos) coins.insert(figure);
    EXPECT_EQ(coins, (std::multiset<std::string>{"\"Coins\":150", "\"Coins\":300"}));
}

TEST_F(RewardedVideos, TheStoresFreeCoinsCardPlaysAVideoToo) {
    StartStore();
    OpenCoinTab();
    // Works through the Ads object that the tab hands to the card, so the payment is the same 150
    // as on the main screen.
    Click(CardPath("FreeCoins") + "/Button");
    ASSERT_TRUE(Videos().Playing());
    Videos().End(ShowResult::Finished);
    EXPECT_EQ(Score(), 1150);
}

} // namespace
} // namespace skv::test
