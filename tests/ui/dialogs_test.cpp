// The message box: captions, layouts, the offers' reset and the won battle
// finished exactly once; every dialog of the table.
#include "engine/app/engine.h"
#include "engine/scene/scene.h"
#include "game/setup.h"
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <map>

namespace skv {
namespace {

class Dialogs : public testing::Test {
protected:
    void SetUp() override {
        RegisterGameComponents(engine.Registry());
        ASSERT_FALSE(engine.Scenes().LoadNow("Skelvora").IsError());
        ASSERT_FALSE(engine.Frame(1.0f / 60).IsError());
        box = Scene().FindOrNull("/Canvas/SkelvoraBustedDBox")->GetComponent<SystemMessageSkel>();
        ASSERT_NE(box, nullptr);
    }
    skv::Scene& Scene() { return *engine.Scenes().Current(); }
    GameObject* Part(const std::string& name) {
        return Scene().FindOrNull("/Canvas/SkelvoraBustedDBox/ContainerPanel/" + name);
    }
    bool Shown(const std::string& name) { return Part(name)->ActiveSelf(); }
    std::string Label(const std::string& path) { return Part(path)->GetComponent<Text>()->Value; }
    void SetAll(bool on) {
        for (auto* n : {"Buy", "Ok", "Ok1", "ShowBuyBait", "OKSelective", "CoinImage", "Ads"})
            Part(n)->SetActive(on);
        Scene().FindOrNull("/Canvas/SkelvoraBustedDBox/ContainerPanel")->SetActive(on);
    }

    Engine engine{{.AssetsDir = SKV_ASSETS_DIR, .VirtualTime = true}};
    SystemMessageSkel* box = nullptr;
};

TEST_F(Dialogs, TheThreeInstancesExist) {
    for (auto* name : {"SkelvoraBustedDBox", "MsgDB", "GroupsMsgSystem"})
        EXPECT_NE(
            Scene().FindOrNull(std::string("/Canvas/") + name)->GetComponent<SystemMessageSkel>(),
            nullptr);
}

TEST_F(Dialogs, EachCopyOfTheBoxWorksOnItsOwnParts) {
    const char* names[] = {"SkelvoraBustedDBox", "MsgDB", "GroupsMsgSystem"};
    for (const char* shown : names) {
        const std::string root = std::string("/Canvas/") + shown;
        auto* copy = Scene().FindOrNull(root)->GetComponent<SystemMessageSkel>();
        ShowDialog(*copy, DialogKind::JoinRequestSent);
        for (const char* other : names) {
            const std::string panel = std::string("/Canvas/") + other + "/ContainerPanel";
            const bool same = other == shown;
            EXPECT_EQ(Scene().FindOrNull(panel)->ActiveSelf(), same) << shown << " / " << other;
            EXPECT_EQ(Scene().FindOrNull(panel + "/Title")->GetComponent<Text>()->Value,
                      same ? "Join Squad" : "")
                << shown << " / " << other;
        }
        // Its own OK button closes it and tells its own box.
        Scene().FindOrNull(root + "/ContainerPanel/Ok1")->GetComponent<Button>()->Click();
        EXPECT_FALSE(Scene().FindOrNull(root + "/ContainerPanel")->ActiveSelf()) << shown;
        Scene().FindOrNull(root + "/ContainerPanel/Title")->GetComponent<Text>()->Value.clear();
    }
}

TEST_F(Dialogs, LayoutOperationsSetOnlyTheirElements) {
    struct Row {
        const char* Operation;
        std::vector<const char*> Hidden, Shown;
    };
    const Row rows[] = {
        {"ShowOK", {"ShowBuyBait", "OKSelective", "Ok", "Buy", "Ads"}, {"Ok1"}},
        {"ShowBuy", {"ShowBuyBait", "OKSelective", "Ok", "Ok1"}, {"Buy", "Ads"}},
        {"ShowSelectiveBuy", {"OKSelective", "Ok", "Ok1"}, {"ShowBuyBait", "Ads"}},
        {"ShowOKSelective", {"ShowBuyBait", "Buy", "Ok", "Ok1"}, {"OKSelective", "Ads"}},
        {"ShowBox", {}, {}},
        {"ShowCoinImage", {}, {"CoinImage"}},
    };
    const std::vector<const char*> all = {"Buy",         "Ok",        "Ok1", "ShowBuyBait",
                                          "OKSelective", "CoinImage", "Ads"};
    for (const Row& row : rows) {
        for (bool before : {false, true}) {
            SetAll(before);
            ASSERT_TRUE(box->Invoke(row.Operation, ""));
            for (const char* n : all) {
                bool expected = before;
                for (const char* h : row.Hidden) expected = std::string(h) == n ? false : expected;
                for (const char* s : row.Shown) expected = std::string(s) == n ? true : expected;
                EXPECT_EQ(Shown(n), expected) << row.Operation << " " << n << " from " << before;
            }
            const bool container = std::string(row.Operation) == "ShowCoinImage" ? before : true;
            EXPECT_EQ(Scene().FindOrNull("/Canvas/SkelvoraBustedDBox/ContainerPanel")->ActiveSelf(),
                      container)
                << row.Operation;
        }
    }
}

TEST_F(Dialogs, SetTitleMsgCaptionsAndColour) {
    box->SetTitleMsg("T", "M", 1, 0, 0, 1, "Collect", false, -1, true, true);
    EXPECT_EQ(Label("Title"), "T");
    EXPECT_EQ(Label("Msg"), "M");
    EXPECT_EQ(Part("Title")->GetComponent<Text>()->TextColor, Color(1, 0, 0, 1));
    EXPECT_EQ(Label("Ads/Label"), "Free Coins");
    EXPECT_EQ(Label("Ok/Label"), "OK") << "the ok caption applies only with the double-reward row";
    EXPECT_TRUE(box->show_freecoins_dbx);
    EXPECT_EQ(box->reward_coins, -1);
    EXPECT_FALSE(Shown("Ads"));

    box->SetTitleMsg("T", "M", 0, 1, 0, 1, "Collect", true, 120, false, false);
    EXPECT_EQ(Label("Ads/Label"), "Double");
    EXPECT_EQ(Label("Ok/Label"), "Collect");
    EXPECT_TRUE(Shown("Ads"));
    EXPECT_TRUE(Shown("Ok"));
    EXPECT_EQ(box->reward_coins, 120);
    EXPECT_FALSE(box->show_freecoins_dbx);
}

TEST_F(Dialogs, WonBattleClosedWithoutVideoFinishesOnce) {
    ShowDialog(*box, DialogKind::BattleWonSolo, {}, 250);
    EXPECT_TRUE(box->IsWin);
    box->ExitButton();
    box->ExitButton();
    EXPECT_EQ(box->WinsFinished, 1);
    EXPECT_EQ(box->reward_coins, -1);
}

TEST_F(Dialogs, WonBattleWithVideoFinishesBeforeTheVideoAndNotAgain) {
    ShowDialog(*box, DialogKind::BattleWonSolo, {}, 250);
    box->ShowPlayAdd();
    EXPECT_EQ(box->WinsFinished, 1);
    ASSERT_EQ(box->VideosStarted.size(), 1u);
    EXPECT_EQ(box->VideosStarted[0], (std::pair<bool, std::int32_t>{false, 250}));
    EXPECT_EQ(box->reward_coins, -1);
    EXPECT_FALSE(box->show_freecoins_dbx);
    box->ExitButton();
    EXPECT_EQ(box->WinsFinished, 1);
}

TEST_F(Dialogs, TappingTheButtonsOfAWonBattleFinishesOnce) {
    ShowDialog(*box, DialogKind::BattleWonSquad);
    Part("Ok1")->GetComponent<Button>()->Click();
    EXPECT_FALSE(Scene().FindOrNull("/Canvas/SkelvoraBustedDBox/ContainerPanel")->ActiveSelf());
    EXPECT_EQ(box->WinsFinished, 1);
}

TEST_F(Dialogs, EveryDialogOfTheTable) {
    struct Expect {
        DialogKind Kind;
        const char* Title;
        std::vector<const char*> Shown;
        bool Win = false;
    };
    const Expect rows[] = {
        {DialogKind::BattleWonSolo, "Well done!", {"Ads", "Ok"}, true},
        {DialogKind::BattleWonSquad, "Amazing!", {"Ok1"}, true},
        {DialogKind::BattleLost, "MISSED!", {"Ads", "Ok"}},
        {DialogKind::CombatOver, "Combat Over!", {"Ok1"}},
        {DialogKind::GhostEngaged, "Warning!", {"OKSelective", "Ads"}},
        {DialogKind::GhostOutOfRange, "Alert!", {"Ok1"}},
        {DialogKind::OutOfBottles, "Warning!", {"Buy", "Ads"}},
        {DialogKind::OutOfBottlesSelective, "Warning!", {"Buy", "Ads"}},
        {DialogKind::OutOfSelectiveBaits, "Warning!", {"ShowBuyBait", "Ads"}},
        {DialogKind::SecondBait, "Alert!", {"Ok1"}},
        {DialogKind::RefundBattleDidNotOpen, "Reimbursement!", {"Ok1"}},
        {DialogKind::RefundConnectionLoss, "Reimbursement!", {"Ok1"}},
        {DialogKind::NotEnoughCoins, "Alert!", {"Ok1"}},
        {DialogKind::RewardedVideoWatched, "Free Coins!", {"Ok1", "CoinImage"}},
        {DialogKind::JoinRequestSent, "Join Squad", {"Ok1"}},
        {DialogKind::SquadDismissed, "Affirmative!", {"Ok1"}},
        {DialogKind::SquadCreated, "confirmed!", {"Ok1"}},
        {DialogKind::SquadNameTaken, "sorry!", {"Ok1"}},
        {DialogKind::BadSquadName, "Invalid", {"Ok1"}},
    };
    for (const Expect& row : rows) {
        SetAll(false);
        box->IsWin = false;
        ShowDialog(*box, row.Kind, "Ghostbusters", 300);
        const DialogSpec& spec = DialogSpecFor(row.Kind);
        EXPECT_EQ(Label("Title"), row.Title);
        EXPECT_EQ(Part("Title")->GetComponent<Text>()->TextColor, spec.TitleColor);
        EXPECT_TRUE(Scene().FindOrNull("/Canvas/SkelvoraBustedDBox/ContainerPanel")->ActiveSelf());
        for (const char* n : row.Shown) EXPECT_TRUE(Shown(n)) << row.Title << " " << n;
        EXPECT_EQ(box->IsWin, row.Win) << row.Title;
    }
    ShowDialog(*box, DialogKind::SquadCreated, "Ghostbusters");
    EXPECT_EQ(Label("Msg"), "squad Ghostbusters is formed");
    ShowDialog(*box, DialogKind::BattleLost);
    EXPECT_EQ(Label("Ok/Label"), "ok");
    EXPECT_EQ(Label("Ads/Label"), "Free Coins");
    EXPECT_TRUE(box->show_freecoins_dbx);
    ShowDialog(*box, DialogKind::BattleWonSolo, {}, 300);
    EXPECT_EQ(Label("Ok/Label"), "Collect");
    EXPECT_EQ(Label("Ads/Label"), "Double");
    EXPECT_EQ(box->reward_coins, 300);
    EXPECT_EQ(DialogSpecFor(DialogKind::BattleWonSolo).TitleColor,
              Color(1, 235.0f / 255, 4.0f / 255, 1));
}

TEST_F(Dialogs, SelectiveBuyLeavesTheBuyRowAsItWas) {
    box->ShowBuy();
    box->ShowSelectiveBuy();
    EXPECT_TRUE(Shown("Buy"));
    box->ShowOK();
    box->ShowSelectiveBuy();
    EXPECT_FALSE(Shown("Buy"));
}

TEST_F(Dialogs, SystemAlertsCopiesItsTextWhenShown) {
    GameObject* alert = Scene().FindOrNull("/Canvas/SystemAlert");
    alert->SetActive(true);
    EXPECT_EQ(Scene().FindOrNull("/Canvas/SystemAlert/SystemMsg")->GetComponent<Text>()->Value,
              "No connection to HQ. Check your network.");
}

} // namespace
} // namespace skv
