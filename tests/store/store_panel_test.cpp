// The store panel in the game scene on the headless engine: cards, tabs, the
// insufficient-funds message, removing by card, bottles by XItems, buying
// without a backend, and the coin animation queue.
#include "core/connection.h"
#include "engine/anim/animator.h"
#include "engine/app/engine.h"
#include "engine/input/input.h"
#include "engine/scene/scene.h"
#include "engine/scene/scene_file.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "game/setup.h"
#include "hunt/track_momo.h"
#include "store/store_panel.h"
#include "ui/system_message_skel.h"

#include <gtest/gtest.h>

namespace skv::test {
namespace {

const std::string kPanel = "/Canvas/StorePanel";
const std::string kContent = kPanel + "/Scroll/ScrollContent";

// Each test gets its own engine with the game scene loaded and a gamer holding 100 coins. Tests
// that need more set Score before Open(), so that the panel starts its sale balance from the new
// amount.
class Store : public testing::Test {
protected:
    void SetUp() override {
        // This queue is static and outlives a test, so work left by an earlier one would otherwise
        // run in this engine's frames.
        Connection::FunctionsQueueOnMainThread.Clear();
        // The registry has to know the game's components before a scene that uses them is loaded.
        RegisterGameComponents(engine.Registry());
        ASSERT_FALSE(engine.Scenes().LoadNow("Skelvora").IsError());
        auto profile = std::make_shared<SkelvoraGamerProfile>();
        profile->GamerName = "hunter";
        profile->GamerProfileId = 7;
        profile->Score = 100;
        Controller().Player.Gamer = profile;
    }
    Scene& S() { return *engine.Scenes().Current(); }
    // Looked up anew on each call, so no helper holds a pointer into a scene.
    Connection& Controller() { return *S().FindOrNull("/MePlayer")->GetComponent<Connection>(); }
    StorePanel& Panel() { return *S().FindOrNull(kPanel)->GetComponent<StorePanel>(); }
    // One step is a sixtieth of a second, so Frames(60) is one second of game time. The ASSERT
    // leaves only this helper, not the test that called it.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) ASSERT_FALSE(engine.Frame(1.0f / 60).IsError());
    }
    void Open() {
        S().FindOrNull(kPanel)->SetActive(true);
        Frames(1);
    }
    // The live card copied from `templ` (after the frame's destroys).
    GameObject& Card(size_t index) {
        GameObject* content = S().FindOrNull(kContent);
        size_t live = 0;
        for (size_t i = 0; i < content->ChildCount(); ++i) {
            // Cards thrown away by a tab switch can still be children while they wait to be
            // destroyed; counting them would shift every index after them.
            if (content->Child(i).IsPendingDestroy()) continue;
            if (live++ == index) return content->Child(i);
        }
        // The function must return some reference, so it records the failure and hands back the
        // container.
        ADD_FAILURE() << "no card " << index;
        return *content;
    }
    template <typename T> T& Sale(size_t index) { return *Card(index).GetComponent<T>(); }
    std::string TextOf(const std::string& path) {
        return S().FindOrNull(path)->GetComponent<Text>()->Value;
    }
    // Both conditions matter: the same box could show another message, and the text could remain
    // in a hidden box. The text is matched letter for letter.
    bool FundsMessageShown() {
        GameObject* box = S().FindOrNull("/Canvas/MsgDB");
        GameObject* msg = S().FindOrNull("/Canvas/MsgDB/ContainerPanel/Msg");
        return box && box->ActiveInHierarchy() && msg &&
               msg->GetComponent<Text>()->Value == "insufficient funds.Buy more coins";
    }
    // Changes the price on the live card only, so a test can do its sums without relying on the
    // scene's prices.
    void SetCardPrice(size_t index, int price) { Sale<BaitUnitSale>(index).Price = price; }

    Engine engine{{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true}};
};

TEST_F(Store, OpeningShowsTheBaitCardsInOrderWithTheBalance) {
    Open();
    const char* names[] = {"BaitUnitSale250", "BaitUnitSale500", "BaitUnitSale750",
                           "BaitSelective"};
    const int ranges[] = {250, 500, 750, 250};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Card(i).Name(), names[i]);
        EXPECT_EQ(Sale<BaitUnitSale>(i).Range, ranges[i]);
    }
    // The selective card shares range 250 with the first one, so this flag is what tells them
    // apart.
    EXPECT_TRUE(Sale<BaitUnitSale>(3).BaitSelective);
    EXPECT_EQ(TextOf(kPanel + "/Footer/txtPriceTag"), "100");
    EXPECT_EQ(TextOf(kPanel + "/Footer/txtTotalItems"), "0");
    // With nothing on the list there is nothing to buy, so the button stays disabled until an item
    // is added.
    EXPECT_FALSE(
        S().FindOrNull(kPanel + "/Footer/ButtonBuy")->GetComponent<Button>()->Interactable);
}

TEST_F(Store, ASecondPlusBeyondTheCoinsShowsTheMessageAndChangesNothing) {
    Open();
    // At 60 a piece, 100 coins pay for one: the first plus leaves 40 and the second is refused.
    SetCardPrice(0, 60);
    auto& card = Sale<BaitUnitSale>(0);
    card.AddItem();
    EXPECT_EQ(Panel().State->GamerCoinsViaUnitSale(), 40);
    EXPECT_FALSE(FundsMessageShown());
    card.AddItem();
    EXPECT_TRUE(FundsMessageShown());
    EXPECT_EQ(Panel().State->GamerCoinsViaUnitSale(), 40);
    EXPECT_EQ(card.Counter, 1);
    EXPECT_EQ(Panel().State->TotalItems, 1);
    EXPECT_EQ(Panel().State->Baits.size(), 1u);
    // Despite its name, txtPriceTag shows the coins left after the list, not the list's price: 100
    // on opening, 40 now.
    EXPECT_EQ(TextOf(kPanel + "/Footer/txtPriceTag"), "40");
    EXPECT_TRUE(S().FindOrNull(kPanel + "/Footer/ButtonBuy")->GetComponent<Button>()->Interactable);
}

TEST_F(Store, MinusTakesBackOnlyItsOwnCardsEntry) {
    Controller().Player.Gamer->Score = 5000;
    Open();
    Sale<BaitUnitSale>(0).RemoveItem(); // at 0: nothing
    EXPECT_EQ(Sale<BaitUnitSale>(0).Counter, 0);
    EXPECT_EQ(Panel().State->GamerCoinsViaUnitSale(), 5000);
    Sale<BaitUnitSale>(0).AddItem();
    Sale<BaitUnitSale>(2).AddItem();
    // Prices are read from the cards, so the sums hold whatever the scene file sets.
    const int p250 = Sale<BaitUnitSale>(0).Price, p750 = Sale<BaitUnitSale>(2).Price;
    EXPECT_EQ(Panel().State->GamerCoinsViaUnitSale(), 5000 - p250 - p750);
    // Card 2's entry was added last, so this shows that minus looks for the card's own entry and
    // does not simply drop the newest one.
    Sale<BaitUnitSale>(0).RemoveItem();
    ASSERT_EQ(Panel().State->Baits.size(), 1u);
    EXPECT_EQ(Panel().State->Baits[0].Unit.Bait->Range, 750);
    EXPECT_EQ(Panel().State->GamerCoinsViaUnitSale(), 5000 - p750);
    EXPECT_EQ(Panel().State->TotalItems, 1);
    EXPECT_EQ(Card(0).FindChildOrNull("NoItems")->GetComponent<Text>()->Value, "0");
}

TEST_F(Store, ACardsPlusAndMinusButtonsRunItsOwnOperations) {
    Controller().Player.Gamer->Score = 5000;
    Open();
    // Goes through the Button components instead of calling AddItem() directly, which also tests
    // that each SaleButton reaches the sale component on its own card.
    auto press = [&](size_t card, const char* button) {
        Card(card).FindChildOrNull(button)->GetComponent<Button>()->Click();
    };
    press(1, "Plus");
    press(1, "Plus");
    EXPECT_EQ(Sale<BaitUnitSale>(1).Counter, 2);
    EXPECT_EQ(Sale<BaitUnitSale>(0).Counter, 0);
    press(1, "Minus");
    EXPECT_EQ(Sale<BaitUnitSale>(1).Counter, 1);
    EXPECT_EQ(Panel().State->TotalItems, 1);
    EXPECT_EQ(Card(1).FindChildOrNull("NoItems")->GetComponent<Text>()->Value, "1");
}

TEST_F(Store, ASaleButtonNamingNoCardOperationFailsTheLoad) {
    // The same JSON with valid names loads first, so the failure below can only come from the
    // operation's name.
    for (const char* operation : {"AddItem", "RemoveItem"}) {
        const std::string ok = std::string(R"({"objects": [{"name": "Ok", "components": [)") +
                               R"({"type": "SaleButton", "operation": ")" + operation + R"("}]}]})";
        EXPECT_FALSE(AddObjectsFromJson(S(), ok, engine.Registry()).IsError()) << operation;
    }
    auto bad = AddObjectsFromJson(
        S(),
        R"({"objects": [{"name": "Bad", "components": [{"type": "SaleButton", "operation": "AddItems"}]}]})",
        engine.Registry());
    ASSERT_TRUE(bad.IsError());
    // The error has to quote the wrong name, so that whoever edits the scene file can find it.
    EXPECT_NE(bad.GetError().Message.find("AddItems"), std::string::npos) << bad.GetError().Message;
}

TEST_F(Store, TheControllerRunsTheStoreAndLifecycleOperationsByName) {
    // Operations are found by string, so renaming one breaks its callers without a compile error.
    // These are only looked up here; just the last two are run below.
    for (const char* name : {"ReloadSkelvora", "SkelvoraQuit", "ExitApp", "RestartApp",
                             "SetAdsOrPurchaseOn", "PlayAnimationForPromotion"})
        EXPECT_NE(Controller().FindOperation(name), nullptr) << name;
    ASSERT_TRUE(Controller().Invoke("SetAdsOrPurchaseOn", ""));
    EXPECT_TRUE(Controller().Lifecycle.AddsOrPurcahseIsOn);
    ASSERT_TRUE(Controller().Invoke("PlayAnimationForPromotion", ""));
    // No frame has run since the call, so the request is still waiting in the queue.
    ASSERT_EQ(Controller().Queues.Boo_Coin_ActionQ.size(), 1u);
    EXPECT_EQ(Controller().Queues.Boo_Coin_ActionQ.front(), "CoinAnimation");
}

TEST_F(Store, TheRewardMessageStopsGhostTaps) {
    auto* tap = S().FindOrNull("/Canvas/SkelvoraClickGO")->GetComponent<SkelvoraClicked>();
    ASSERT_NE(tap, nullptr);
    // Cleared first, so that the true below can only come from the call.
    tap->DontCheck = false;
    Controller().SetCollectRewardActive();
    EXPECT_TRUE(tap->DontCheck);
}

TEST_F(Store, NewItemsAreMadeAsTheStoreMakesThem) {
    Controller().Player.Gamer->Score = 5000;
    Open();
    Sale<BaitUnitSale>(3).AddItem();
    const Bait& bait = *Panel().State->Baits.back().Unit.Bait;
    EXPECT_GT(bait.BaitId, 0);
    // The name is built from the gamer's name set in SetUp() and the bait's own id, so the two
    // fields have to agree.
    EXPECT_EQ(bait.BaitName, "bait_hunter_" + std::to_string(bait.BaitId));
    EXPECT_EQ(bait.BaitType, "Selective");
    EXPECT_EQ(bait.BaitStatus, "Picked");
    EXPECT_EQ(bait.Capacity, 1);
    EXPECT_EQ(bait.ChargerCapacity, Sale<BaitUnitSale>(3).Duration);
    // A new bait carries this fixed date, not the time of purchase.
    EXPECT_EQ(bait.TrapSetDate, DateTime::Make(2000, 1, 1));
    EXPECT_EQ(Panel().State->Baits.back().Unit.Coin, Sale<BaitUnitSale>(3).Price);
}

TEST_F(Store, BottlesGoByXItemsAndARefusedClickLeavesEverything) {
    // 430 coins would pay for four bottles (360) but not for five (450). A pack is taken whole or
    // not at all, so the click adds nothing.
    Controller().Player.Gamer->Score = 430;
    Open();
    S().FindOrNull(kPanel + "/Tabs/BuyBottleButton")->GetComponent<Button>()->Click();
    Frames(1);
    // The reference stays good to the end of the test because the tab is not switched again;
    // Reset() clears the card but keeps it.
    auto& five = Sale<BottleUnitSale>(1);
    ASSERT_EQ(five.XItems, 5);
    EXPECT_EQ(Card(1).FindChildOrNull("txtX")->GetComponent<Text>()->Value, "x5");
    five.AddItem(); // 5 x 90 = 450 > 430
    EXPECT_TRUE(FundsMessageShown());
    EXPECT_EQ(five.Counter, 0);
    EXPECT_EQ(Panel().State->Bottles.size(), 0u);
    Controller().Player.Gamer->Score = 1000;
    // The sale balance is a running figure of its own, so after Score is changed directly Reset()
    // starts it again from 1000.
    Panel().Reset();
    five.AddItem();
    // Counter counts bottles, not clicks: one plus adds five entries, and one minus takes the same
    // five off again.
    EXPECT_EQ(five.Counter, 5);
    EXPECT_EQ(Panel().State->Bottles.size(), 5u);
    EXPECT_EQ(Panel().State->GamerCoinsViaUnitSale(), 1000 - 450);
    five.RemoveItem();
    EXPECT_EQ(Panel().State->Bottles.size(), 0u);
    EXPECT_EQ(Panel().State->GamerCoinsViaUnitSale(), 1000);
    five.RemoveItem(); // below zero: nothing
    EXPECT_EQ(five.Counter, 0);
}

TEST_F(Store, SwitchingTabsThrowsTheListAway) {
    Controller().Player.Gamer->Score = 5000;
    Open();
    Sale<BaitUnitSale>(0).AddItem();
    S().FindOrNull(kPanel + "/Tabs/BuyBoosterButton")->GetComponent<Button>()->Click();
    // The frame lets the old tab's cards go before the booster cards are read by index.
    Frames(1);
    EXPECT_TRUE(Panel().State->Baits.empty());
    // Nothing was paid for the dropped bait, so its coins return to the sale balance.
    EXPECT_EQ(Panel().State->GamerCoinsViaUnitSale(), 5000);
    EXPECT_EQ(Sale<BoosterUnitSale>(0).Range, 540);
    EXPECT_EQ(Sale<BoosterUnitSale>(1).Range, 1000);
}

TEST_F(Store, BuyingWithoutABackendTakesTheCoinsOnceAndResetsTheCards) {
    Controller().Player.Gamer->Score = 5000;
    Open();
    auto& card = Sale<BaitUnitSale>(0);
    card.AddItem();
    card.AddItem();
    Panel().Buy();
    Panel().Buy(); // a double tap finds the list gone
    // The card is reset, not replaced, by the purchase, so its Price can still be read. Only the
    // first Buy() takes coins.
    EXPECT_EQ(Controller().Player.Gamer->Score, 5000 - 2 * card.Price);
    EXPECT_EQ(Panel().Purchases, 1);
    EXPECT_EQ(card.Counter, 0);
    EXPECT_EQ(Card(0).FindChildOrNull("NoItems")->GetComponent<Text>()->Value, "0");
    EXPECT_TRUE(S().FindOrNull(kPanel + "/PurcahseMessage")->ActiveSelf());
    EXPECT_EQ(TextOf(kPanel + "/Header/txtCoins"), std::to_string(5000 - 2 * card.Price));
    // The store's header and the main screen's show the same balance, and a purchase has to update
    // both.
    EXPECT_EQ(TextOf("/Canvas/MainScreen/Header/txtCoins"), std::to_string(5000 - 2 * card.Price));
}

TEST_F(Store, ABalanceLoweredMeanwhileIsNeverTakenBelowZero) {
    Controller().Player.Gamer->Score = 500;
    Open();
    Sale<BaitUnitSale>(0).AddItem();
    // The item was accepted against a balance of 500. Buy() has to compare the list with the Score
    // of that moment, and it refuses the whole list: the gamer keeps the 10 coins and no purchase
    // is counted.
    Controller().Player.Gamer->Score = 10; // spent elsewhere since the list began
    Panel().Buy();
    EXPECT_EQ(Controller().Player.Gamer->Score, 10);
    EXPECT_EQ(Panel().Purchases, 0);
    EXPECT_TRUE(FundsMessageShown());
}

TEST_F(Store, GainsAddAndNeverWrapOrGoNegative) {
    Connection& c = Controller();
    // Starting from 100, a gain of 1200 gives 1300. A loss of 5000 stops at 0, and adding 10 just
    // below INT32_MAX stops at INT32_MAX, where a plain int addition would overflow.
    c.UpdateGamerScoreViaPrpgress(1200);
    EXPECT_EQ(c.Player.Gamer->Score, 1300);
    c.UpdateGamerScoreViaPrpgress(-5000);
    EXPECT_EQ(c.Player.Gamer->Score, 0);
    c.Player.Gamer->Score = INT32_MAX - 1;
    c.UpdateGamerScoreViaPrpgress(10);
    EXPECT_EQ(c.Player.Gamer->Score, INT32_MAX);
    // A negative price would add coins when subtracted, so it is refused.
    EXPECT_FALSE(c.SpendCoins(-1));
}

class CoinAnimation : public Store {
protected:
    void SetUp() override {
        // The base SetUp() must run first, because Controller() needs the loaded scene.
        Store::SetUp();
        Controller().Link.SessionToSvrInitiated = true; // the frame loop's gate
    }
    // Copies are direct children of the scene root, found by their template's name. Those pending
    // destruction are skipped, since they can still be in the list after the animation has ended.
    size_t Copies(const char* name) {
        size_t n = 0;
        for (size_t i = 0; i < S().Root().ChildCount(); ++i)
            if (S().Root().Child(i).Name() == name && !S().Root().Child(i).IsPendingDestroy()) ++n;
        return n;
    }
};

TEST_F(CoinAnimation, TheTemplateFollowsTheRadarRange) {
    // A null copy marks a range without a template. Then busy_action has to stay false, or nothing
    // would end it and the queue would stay blocked.
    const struct {
        int range;
        const char* copy;
    } rows[] = {{265, "CoinAnimationSmall"},
                {270, "CoinAnimationSmall"},
                {540, "CoinAnimationMedium"},
                {1000, "CoinAnimationLarge"},
                {5, nullptr}};
    for (const auto& row : rows) {
        Controller().Ghosts.RadarRange = row.range;
        // This only queues the request; the next frame takes it from the queue and makes the copy.
        Controller().PlayAnimationForPromotion();
        Frames(1);
        if (row.copy) {
            EXPECT_EQ(Copies(row.copy), 1u) << row.range;
            EXPECT_TRUE(Controller().Queues.busy_action);
        } else {
            EXPECT_FALSE(Controller().Queues.busy_action) << "no copy for " << row.range;
        }
        // Two seconds of game time. Each row must end with no copy and an idle queue, or the next
        // row would count this one's leftovers.
        Frames(120); // the animation ends, the copy goes
        EXPECT_EQ(Copies("CoinAnimationSmall") + Copies("CoinAnimationMedium") +
                      Copies("CoinAnimationLarge"),
                  0u);
        EXPECT_FALSE(Controller().Queues.busy_action);
    }
}

TEST_F(CoinAnimation, APurchaseQueuesItAndItsCoinsFlyOnScreen) {
    Connection& c = Controller();
    c.Ghosts.RadarRange = 265;
    c.Player.Gamer->Score = 5000;
    Open();
    Sale<BaitUnitSale>(0).AddItem();
    Panel().Buy();
    // The confirmation's PlayCoinAnimation queues it as it shows.
    ASSERT_EQ(c.Queues.Boo_Coin_ActionQ.size(), 1u);
    EXPECT_EQ(c.Queues.Boo_Coin_ActionQ.front(), "CoinAnimation");
    Frames(1);
    ASSERT_EQ(Copies("CoinAnimationSmall"), 1u);
    GameObject* copy = nullptr;
    // Exactly one copy was counted above, so the name alone is enough to find it.
    for (size_t i = 0; i < S().Root().ChildCount(); ++i)
        if (S().Root().Child(i).Name() == "CoinAnimationSmall") copy = &S().Root().Child(i);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->ChildCount(), 3u);
    GameObject& first = copy->Child(0);
    Frames(20); // a third of the way
    const Rect mid = ScreenRectOf(first);
    EXPECT_GT(first.GetComponent<Image>()->Tint.a, 0.5f) << "the first coin shows";
    EXPECT_GT(mid.Size().x, 0.0f);
    // The two positions are compared while the copy still exists. With the 60 frames that follow,
    // more than a second and a half has passed and it must be gone.
    Frames(15);
    const Rect later = ScreenRectOf(first);
    // Screen y grows downwards, so a smaller y is higher up.
    EXPECT_LT(later.Center().y, mid.Center().y) << "it climbs towards the coin counter";
    EXPECT_GT(later.Center().x, mid.Center().x);
    Frames(60);
    EXPECT_EQ(Copies("CoinAnimationSmall"), 0u);
    // Closing the store over the confirmation and opening it again plays
    // nothing twice.
    S().FindOrNull(kPanel)->SetActive(false);
    Frames(1);
    Open();
    EXPECT_TRUE(c.Queues.Boo_Coin_ActionQ.empty());
    EXPECT_FALSE(S().FindOrNull(kPanel + "/PurcahseMessage")->ActiveSelf());
    // A refused purchase celebrates nothing.
    Sale<BaitUnitSale>(0).AddItem();
    // The coins vanish after the item is listed, so it is Buy() that refuses, not the plus button.
    c.Player.Gamer->Score = 0;
    Panel().Buy();
    EXPECT_TRUE(c.Queues.Boo_Coin_ActionQ.empty());
}

TEST_F(CoinAnimation, WaitsWhileABoosterEndIsHandled) {
    Connection& c = Controller();
    c.Ghosts.RadarRange = 265;
    // Booster ends and coin animations share this flag, so setting it by hand is enough to hold
    // the queue: three frames pass and the request is still there.
    c.Queues.busy_action = true; // a booster end in progress
    c.PlayAnimationForPromotion();
    Frames(3);
    EXPECT_EQ(c.Queues.Boo_Coin_ActionQ.size(), 1u);
    // Setting the range ends the wait, and one frame is then enough to take the request and make
    // the copy.
    c.SetBoosterRange(265); // the map has reloaded
    Frames(1);
    EXPECT_TRUE(c.Queues.Boo_Coin_ActionQ.empty());
    EXPECT_EQ(Copies("CoinAnimationSmall"), 1u);
}

TEST_F(CoinAnimation, TheCounterEffectClimbsAndStops) {
    GameObject* coins = S().FindOrNull(kPanel + "/Header/txtCoins");
    S().FindOrNull(kPanel)->SetActive(true);
    Frames(1);
    // The effect counts on from the number in the text, so a known start value is needed before
    // Enable().
    coins->GetComponent<Text>()->Value = "10";
    auto* effect = coins->GetComponent<CoinsEffect>();
    effect->Enable();
    EXPECT_TRUE(S().FindOrNull(kPanel + "/Header/Coin")->ActiveSelf());
    Frames(1100);
    EXPECT_FALSE(effect->Running());
    // The steps grow by one each time: 1 + 2 + ... + 1001 = 501501, and with the starting 10 the
    // text ends at 501511. The 1100 frames are enough for all 1001 steps.
    EXPECT_EQ(coins->GetComponent<Text>()->Value, std::to_string(10 + 1001 * 1002 / 2));
    EXPECT_FALSE(S().FindOrNull(kPanel + "/Header/Coin")->ActiveSelf());
}

TEST_F(Store, EscapeClosesTheStore) {
    Open();
    // The key is held for one frame and released in the next, which makes a complete press.
    engine.GetInput().SetKey(Key::Escape, true);
    Frames(1);
    engine.GetInput().SetKey(Key::Escape, false);
    Frames(1);
    EXPECT_FALSE(S().FindOrNull(kPanel)->ActiveSelf()) << "Escape clicked its close button";
}

} // namespace
} // namespace skv::test
