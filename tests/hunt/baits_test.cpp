// Baits in the headless game scene against a loopback backend: the grid, the
// drop rules, laying, the battery, the spent bait, the server's trap reports
// with their backend record, the selective bait, the expiry after a login and
// the chargers; bad and repeated reports count nothing twice.
#include "hunt/support/bait_fixture.h"

#include "engine/anim/animator.h"
#include "engine/base/log.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "hunt/bait_chargers.h"
#include "hunt/bait_support.h"
#include "hunt/track_momo.h"
#include "map/set_geolocation.h"
#include "model/backend_records.h"
#include "net/protocol_fields.h"
#include "ui/system_message_skel.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace skv::test {
namespace {

// The path of a bait's entry in the grid, which carries the bait's own name.
std::string Item(const std::string& name) { return std::string(kGridContent) + "/" + name; }

class Baits : public BaitScene {};

TEST_F(Baits, TheGridSortsByRangeColoursAndLabelsAndSelectsTheFirst) {
    // Each bait is named after its number, so this one is bait_me_1. Where no charge is given it
    // has 300 seconds, which the grid shows as 5 min.
    GiveBait(1, 750);
    GiveBait(2, 250, "Selective");
    GiveBait(3, 500, "Normal", "Picked", 90);
    GiveBait(4, 250);
    GiveBait(5, 600); // a range the grid has no colour for
    GiveBait(6, 250, "Normal", "Operational");
    // A copy of the first bait, changed in two ways: it gets its own name and loses its type,
    // which is what keeps it out of the grid.
    Gamer().Baits.push_back(Gamer().Baits.front());
    Gamer().Baits.back().BaitName = "bait_me_typeless";
    Gamer().Baits.back().BaitType.reset();
    Find(kBaitPanel)->SetActive(true);
    Controller().Setup_Baits_Booster_Bottles_CityMap_Panels();
    Frames(1);

    const auto items = Grid().Items();
    std::vector<std::string> names;
    for (GameObject* o : items) names.push_back(o->Name());
    // Stable by range; the laid one and the one with no type are not shown.
    EXPECT_EQ(names, (std::vector<std::string>{"bait_me_2", "bait_me_4", "bait_me_3", "bait_me_5",
                                               "bait_me_1"}));
    struct Case {
        const char* Name;
        const char* Range;
        const char* Duration;
        Color Colour;
    } cases[] = {
        {"bait_me_2", "Selective", " 5 min", colors::Magenta},
        {"bait_me_4", " 250m Range", " 5 min", colors::Green},
        {"bait_me_3", " 500m Range", " 1.5 min", kBaitOrange},
        {"bait_me_5", " 600m Range", " 5 min", kBaitOrange}, // keeps the previous colour
        {"bait_me_1", " 750m Range", " 5 min", colors::Red},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        // A selective bait shows its type in this label where the others show their range.
        EXPECT_EQ(TextOf(Item(k.Name) + "/Range"), k.Range);
        EXPECT_EQ(TextOf(Item(k.Name) + "/Duration"), k.Duration);
        for (const char* label : {"/Range", "/Duration"}) {
            const Color c = Find(Item(k.Name) + label)->GetComponent<Text>()->TextColor;
            EXPECT_NEAR(glm::distance(c, k.Colour), 0.0f, 1e-5) << label;
        }
    }
    // Shown: the first item is selected, and it is selective.
    EXPECT_EQ(Grid().FirstBaitInGrid, items.front());
    EXPECT_TRUE(Shown(Item("bait_me_2") + "/SelectionBait"));
    EXPECT_EQ(Drop().SelectedBaitNameFromGrid, "bait_me_2");
    // A selective bait is laid against a chosen ghost from another panel, so selecting one here
    // blocks the drop button.
    EXPECT_FALSE(DropButton().Interactable);
    // Picking a normal one moves the selection and frees the button.
    Find(Item("bait_me_3"))->GetComponent<Button>()->Click();
    EXPECT_FALSE(Shown(Item("bait_me_2") + "/SelectionBait"));
    EXPECT_TRUE(Shown(Item("bait_me_3") + "/SelectionBait"));
    EXPECT_EQ(Drop().SelectedBaitNameFromGrid, "bait_me_3");
    EXPECT_TRUE(DropButton().Interactable);
}

TEST_F(Baits, OnlySelectiveBaitsLeaveTheButtonClickableUntilOneIsSelected) {
    GiveBait(1, 250, "Selective");
    Controller().Setup_Baits_Booster_Bottles_CityMap_Panels(); // the panel is hidden
    Frames(1);
    // With the panel hidden nothing has been selected yet, so the button follows the grid alone,
    // and the grid holds one item.
    EXPECT_TRUE(DropButton().Interactable);
    Find(kBaitPanel)->SetActive(true); // showing it selects the first item
    EXPECT_FALSE(DropButton().Interactable);
    EXPECT_EQ(Drop().SelectedBaitNameFromGrid, "bait_me_1");
    // An empty inventory: never clickable.
    Gamer().Baits.clear();
    Controller().Setup_Baits_Booster_Bottles_CityMap_Panels();
    Frames(1);
    EXPECT_TRUE(Grid().Items().empty());
    EXPECT_FALSE(DropButton().Interactable);
}

TEST_F(Baits, EscapeClosesTheBaitPanel) {
    Find(kBaitPanel)->SetActive(true);
    Frames(1);
    // The key is held for one frame and released in the next, so the panel sees a single press.
    engine.GetInput().SetKey(Key::Escape, true);
    Frames(1);
    engine.GetInput().SetKey(Key::Escape, false);
    Frames(1);
    EXPECT_FALSE(Find(kBaitPanel)->ActiveSelf()) << "Escape clicked its close button";
}

TEST_F(Baits, ASecondWorkingBaitOrNoBottleIsRefusedAndNothingChanges) {
    struct Case {
        const char* Name;
        const char* OtherStatus; // null: no other bait
        bool Bottle;
        const char* Title;
        const char* Message;
    } cases[] = {
        {"a bait works", "Operational", true, "Alert!",
         "You already have an active bait running. Please wait until it is depleted"},
        {"a bait is in a battle scene", "OperationalBattleScene", true, "Alert!",
         "You already have an active bait running. Please wait until it is depleted"},
        {"no empty bottle", nullptr, false, "Warning!", "You are out of bottles"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        Gamer().Baits.clear();
        Gamer().Bottles.clear();
        GiveBait(1, 250);
        if (k.OtherStatus) GiveBait(2, 500, "Normal", k.OtherStatus);
        if (k.Bottle) GiveBottle();
        // A copy of the whole inventory, so the comparison after the refusal covers every field
        // that equality looks at, not just the status.
        const auto before = Gamer().Baits;
        LayFromGrid("bait_me_1");
        EXPECT_TRUE(DialogShown());
        EXPECT_EQ(DialogTitle(), k.Title);
        EXPECT_EQ(DialogMsg(), k.Message);
        EXPECT_EQ(Gamer().Baits, before);
        EXPECT_EQ(Marker("bait_me_1"), nullptr);
        EXPECT_TRUE(Sent().empty());
        // A refused drop must not reserve the bottle either, or it would be missing from the next
        // attempt.
        EXPECT_FALSE(Controller().Tracking.bottleForBattle);
        CloseDialog();
    }
    // Runs a few frames so that a backend call still waiting from one of the three refusals would
    // show up.
    Frames(5);
    EXPECT_TRUE(backend.Calls().empty());
}

TEST_F(Baits, LayingABaitMarksItSavesItTellsTheBackendAndTheServer) {
    GiveBait(1, 250);
    GiveBait(2, 750, "Normal", "Picked", 900);
    GiveBottle(12);
    Connection& c = Controller();
    // Puts the server 30 seconds ahead of the device, so that a lay time taken from the wrong
    // clock would differ visibly below.
    c.ServerClock.SecondsDiffWithServer = 30.0;
    c.Ghosts.currentCity = "C50x110";
    LayFromGrid("bait_me_2");

    GameObject* marker = Marker("bait_me_2");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->Tag(), "Bait");
    auto* geo = marker->GetComponent<SetGeolocation>();
    ASSERT_NE(geo, nullptr);
    EXPECT_FALSE(geo->IsGhost);
    EXPECT_EQ(geo->lat, Map().userLat);
    EXPECT_EQ(geo->lon, Map().userLon);
    EXPECT_EQ(TextOf(marker->Path() + "/Range"), "100%");
    const Bait& laid = *FindBait("bait_me_2");
    EXPECT_EQ(laid.BaitStatus, "Operational");
    EXPECT_TRUE(laid.Active);
    EXPECT_EQ(laid.Lat, Map().userLat);
    EXPECT_EQ(laid.Lng, Map().userLon);
    EXPECT_NEAR(laid.TrapSetDate.SecondsSince(FromSystemTime(c.Now())), 30.0, 0.01)
        << "the lay time is on the server's clock";
    EXPECT_EQ(FindBait("bait_me_1")->BaitStatus, "Picked");
    ASSERT_TRUE(c.Tracking.bottleForBattle);
    EXPECT_EQ(c.Tracking.bottleForBattle->BottleId, 12);
    EXPECT_FALSE(Shown(kBaitPanel));
    EXPECT_TRUE(DropButton().Interactable) << "the rebuilt grid still holds a bait";

    // The message: every field in the protocol's order.
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    const MessageFields f(sent[0]);
    // Twelve fields, counted from 0, with the city last. The selective message has one more, the
    // ghost, placed just before the city.
    ASSERT_EQ(f.Count(), 12u) << sent[0];
    EXPECT_EQ(f.At(0), "SetBaitE");
    EXPECT_TRUE(f.At(1).starts_with("me")) << "own + rnd";
    EXPECT_EQ(f.At(2), "bait_me_2");
    EXPECT_EQ(f.At(3), "me");
    EXPECT_EQ(f.Float(4), laid.Lat);
    EXPECT_EQ(f.Float(5), laid.Lng);
    EXPECT_EQ(f.Int(6), 750);
    EXPECT_EQ(f.Int(7), 1);
    EXPECT_EQ(f.Int(8), 900);
    // The message carries the time to the millisecond while the bait keeps finer ticks, so both
    // are cut to whole milliseconds before the comparison.
    EXPECT_EQ(f.WireDateTime(9).Ticks / DateTime::kTicksPerMillisecond,
              laid.TrapSetDate.Ticks / DateTime::kTicksPerMillisecond);
    EXPECT_EQ(f.At(11), "C50x110");

    // Saved on the device and sent to the backend as the working bait.
    auto stored = GamerInfo(dir).GetRegsiteredUser();
    // A new GamerInfo on the same directory reads what was written to disk, not the copy the game
    // holds in memory.
    ASSERT_TRUE(stored);
    bool storedLaid = false;
    for (const Bait& b : stored->Baits) storedLaid |= b.BaitName == "bait_me_2" && b.Active;
    EXPECT_TRUE(storedLaid);
    ASSERT_TRUE(UntilAnswered("UpdateBaits"));
    auto update = FromJson<BaitsToUpdate>(backend.CallsTo("UpdateBaits")[0].Body);
    ASSERT_FALSE(update.IsError());
    EXPECT_EQ(update->GamerName, "me");
    EXPECT_EQ(update->NPassword, "ns-me");
    // Although the gamer owns two baits, the update carries just the one that was laid.
    ASSERT_EQ(update->Baits.size(), 1u);
    EXPECT_EQ(update->Baits[0], laid);

    // The grid lost the laid bait; pressing drop again is the second-bait rule.
    Frames(1);
    EXPECT_EQ(Grid().Items().size(), 1u);
    LayFromGrid("bait_me_1");
    EXPECT_EQ(DialogTitle(), "Alert!");
    EXPECT_EQ(Sent().size(), 1u);
}

TEST(BaitPercent, TheLabelIsCutAtTheFirstSeparator) {
    struct Case {
        double Part, Whole;
        const char* Text;
    } cases[] = {{300, 300, "100"}, {299, 300, "99"}, {200, 300, "66"},
                 {1, 300, "0"},     {150, 300, "50"}, {0, 300, "0"},
                 {-1, 300, "0"},    {5, 0, "0"},      {450, 300, "150"}};
    // One table covers both kinds of input, the ordinary ratios and the odd ones, since
    // PercentText needs no scene.
    for (const Case& k : cases) EXPECT_EQ(PercentText(k.Part, k.Whole), k.Text) << k.Part;
}

TEST_F(Baits, TheBatteryTicksASecondApartKeepingTheExcess) {
    GiveBait(1, 500);
    GiveBottle();
    LayFromGrid("bait_me_1");
    const std::string label = Marker("bait_me_1")->Path() + "/Range";
    EXPECT_EQ(TextOf(label), "100%");
    BaitBatteryCheck& battery = *Battery("bait_me_1");
    Frames(1, 0.0f); // Start: the full battery plus one
    // One above the bait's 300, so the first tick brings it to 300 and the label still shows the
    // full battery.
    EXPECT_EQ(battery.battery_charge, 301.0);
    EXPECT_EQ(
        Find(Marker("bait_me_1")->Path() + "/BaitBatteryCharge")->GetComponent<Image>()->Sprite,
        "Markers/battery_500");
    Frames(1, 0.7f);
    EXPECT_EQ(battery.Ticks(), 0);
    // The time left over from a tick counts towards the next one: 0.4 s here plus the following
    // 0.7 s makes 1.1 s, enough for the second tick.
    Frames(1, 0.7f); // 1.4 s: one tick, 0.4 s kept
    EXPECT_EQ(battery.Ticks(), 1);
    EXPECT_EQ(TextOf(label), "100 %") << "300 s left of 300";
    EXPECT_EQ(FindBait("bait_me_1")->BatteryCharger, 300.0);
    Frames(1, 0.7f); // 2.1 s: the second
    EXPECT_EQ(battery.Ticks(), 2);
    EXPECT_EQ(TextOf(label), "99 %");
    EXPECT_EQ(FindBait("bait_me_1")->BatteryCharger, 299.0);
    // Time away is taken off at the next tick.
    battery.AdjustBaitCharge(29);
    Frames(1, 1.0f);
    EXPECT_EQ(FindBait("bait_me_1")->BatteryCharger, 269.0);
    EXPECT_EQ(TextOf(label), "89 %");
    Frames(1, 1.0f);
    EXPECT_EQ(FindBait("bait_me_1")->BatteryCharger, 268.0) << "once";
}

TEST_F(Baits, TheTimeInTheBackgroundComesOffALaidBaitAtItsNextTick) {
    struct Case {
        const char* Name;
        bool Video; // a rewarded video keeps the sessions; otherwise they close and reopen
        float Seconds;
    } cases[] = {{"a short absence", false, 3}, {"a rewarded video", true, 40}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        Gamer().Baits.clear();
        Gamer().Bottles.clear();
        GiveBait(1, 500);
        GiveBottle();
        LayFromGrid("bait_me_1");
        // A frame without time runs the battery's start, so that it is ready before the app is
        // paused.
        Frames(1, 0.0f); // the battery starts
        // Working, but with no marker on the map: skipped.
        GiveBait(2, 250, "Normal", "Operational", 300);
        if (k.Video) Controller().SetAdsOrPurchaseOn();
        engine.SetApplicationPaused(true);
        // At 60 frames a second, 3 seconds of absence are 180 frames and 40 seconds are 2400.
        Frames(static_cast<int>(k.Seconds * 60));
        engine.SetApplicationPaused(false);
        EXPECT_EQ(engine.Scenes().LoadCount(), 1) << "no reload";
        // Read after the return and before the next tick. The absence is not yet taken off here;
        // it comes off together with that tick's own second.
        const double before = FindBait("bait_me_1")->BatteryCharger;
        Frames(1, 1.0f);
        EXPECT_EQ(FindBait("bait_me_1")->BatteryCharger, before - 1 - k.Seconds);
        Frames(1, 1.0f);
        EXPECT_EQ(FindBait("bait_me_1")->BatteryCharger, before - 2 - k.Seconds) << "once";
        EXPECT_EQ(FindBait("bait_me_2")->BatteryCharger, 300.0);
        // Takes the marker away so that the next case can lay a bait of the same name on an empty
        // map.
        Controller().RemoveMarker("bait_me_1");
        Frames(1);
    }
}

TEST_F(Baits, ASpentBaitStopsTrackingSoftlyGoesAndIsDeletedAtTheBackend) {
    for (bool tracking : {false, true}) {
        SCOPED_TRACE(tracking ? "a ghost tracked" : "nothing tracked");
        Gamer().Baits.clear();
        // Three seconds of charge. The start adds one, so the first three ticks leave 3, 2 and 1,
        // and the fourth leaves nothing.
        GiveBait(tracking ? 2 : 1, 250, "Normal", "Picked", 3);
        GiveBottle();
        const std::string name = tracking ? "bait_me_2" : "bait_me_1";
        LayFromGrid(name);
        if (tracking) Controller().Bait_Track_BattlScene("Momo_1_40_N1_1_120");
        const int score = Gamer().Score;
        // Calls add up over both passes, so the number so far is noted and one more is expected.
        const size_t deletes = backend.CallsTo("DeleteBaits").size();
        Frames(1, 0.0f);
        Frames(3, 1.0f); // 3, 2, 1 s left
        EXPECT_NE(Marker(name), nullptr);
        Frames(1, 1.0f); // none left
        EXPECT_EQ(FindBait(name), nullptr);
        // The bait leaves the inventory within the tick that drains it, but its marker is looked
        // for one frame later, once the removal has taken effect.
        Frames(1);
        EXPECT_EQ(Marker(name), nullptr);
        EXPECT_FALSE(Controller().Battle.TrackGhost);
        // A ghost being tracked through the bait is lost with it, and the gamer gets 1200 coins
        // back. With nothing tracked there is no refund and no dialog.
        EXPECT_EQ(Gamer().Score, score + (tracking ? 1200 : 0));
        EXPECT_EQ(DialogShown(), tracking);
        if (tracking) {
            EXPECT_EQ(DialogTitle(), "Reimbursement!");
        }
        auto stored = GamerInfo(dir).GetRegsiteredUser();
        ASSERT_TRUE(stored);
        for (const Bait& b : stored->Baits) EXPECT_NE(b.BaitName, name);
        ASSERT_TRUE(UntilAnswered("DeleteBaits", deletes + 1));
        auto removed = FromJson<BaitToRemove>(backend.CallsTo("DeleteBaits").back().Body);
        ASSERT_FALSE(removed.IsError());
        EXPECT_EQ(removed->BaitId, tracking ? 2 : 1);
        EXPECT_EQ(removed->GamerProfileId, 7);
        // Spent once: more frames delete nothing more.
        Frames(120);
        EXPECT_EQ(backend.CallsTo("DeleteBaits").size(), deletes + 1);
        if (tracking) CloseDialog();
    }
    // EndBattery drains a bait at its next tick.
    Gamer().Baits.clear();
    GiveBait(3, 750);
    LayFromGrid("bait_me_3");
    Frames(1, 0.0f);
    // The bait still has nearly all its charge, so its disappearance at the next tick comes from
    // this call alone.
    Battery("bait_me_3")->EndBattery();
    Frames(1, 1.0f);
    EXPECT_EQ(FindBait("bait_me_3"), nullptr);
}

TEST_F(Baits, ATrappedGhostIsRecordedOnTheBaitThenTrackedOnceOnly) {
    GiveBait(1, 750);
    GiveBottle(21);
    LayFromGrid("bait_me_1");
    Frames(1, 0.0f);
    const std::string ghost = "Wisp_22_113_VD2_7_731";
    Queue(Trapped("bait_me_1", ghost));
    // Waits for the backend's answer, since tracking depends on it. By then the capture is already
    // stored on the bait, on its battery and in the marker's state.
    ASSERT_TRUE(UntilAnswered("UpdateBaitGhostCaptured"));
    Connection& c = Controller();
    EXPECT_EQ(FindBait("bait_me_1")->CapturedGhostId, ghost);
    EXPECT_EQ(Battery("bait_me_1")->GhostCaptured, ghost);
    EXPECT_EQ(Marker("bait_me_1")->GetComponent<Animator>()->CurrentState(), "Red");
    // Both calls carry the capture, so the backend keeps it whichever lands last.
    for (const auto& call : backend.CallsTo("UpdateBaits")) {
        auto update = FromJson<BaitsToUpdate>(call.Body);
        ASSERT_FALSE(update.IsError());
        // The update sent when the bait was laid has no ghost yet, so the check applies to the
        // updates that do carry one.
        if (update->Baits.size() == 1 && update->Baits[0].CapturedGhostId) {
            EXPECT_EQ(update->Baits[0].CapturedGhostId, ghost);
        }
    }
    auto captured = FromJson<BaitToUpdate>(backend.CallsTo("UpdateBaitGhostCaptured")[0].Body);
    ASSERT_FALSE(captured.IsError());
    ASSERT_TRUE(captured->Bait);
    EXPECT_EQ(captured->Bait->CapturedGhostId, ghost);
    EXPECT_EQ(captured->Bait->BaitStatus, "Operational");
    // The backend agreed: tracking starts by itself, with the reserved bottle.
    EXPECT_TRUE(c.Battle.TrackGhost);
    EXPECT_FALSE(c.Battle.EnterBattle);
    EXPECT_EQ(c.Tracking.GhostInTrack.GhostId, ghost);
    EXPECT_EQ(c.Tracking.GhostInTrack.RewardCoins, 2000);
    // The bottle is the one reserved when the bait was laid; starting to track does not pick
    // another.
    EXPECT_EQ(c.Tracking.bottleForBattle->BottleId, 21);
    EXPECT_EQ(c.Baits.CapturesConfirmed, 1);
    EXPECT_EQ(SentStarting("TrackGhost:"), 1u);

    // The same report again (the server asks until acked): nothing twice.
    const size_t calls = backend.Calls().size();
    Queue(Trapped("bait_me_1", ghost));
    // A different ghost for the same bait is turned away like the repeat: the first capture
    // stands. Both reports are logged, which gives the two lines counted below.
    Queue(Trapped("bait_me_1", "Grell_35_144_VD1_7_709"));
    Frames(30);
    EXPECT_EQ(backend.Calls().size(), calls);
    EXPECT_EQ(SentStarting("TrackGhost:"), 1u);
    EXPECT_EQ(FindBait("bait_me_1")->CapturedGhostId, ghost);
    EXPECT_EQ(c.Baits.CapturesConfirmed, 1);
    EXPECT_EQ(LogLines("already holds"), 2u);
}

TEST_F(Baits, ARefusedCaptureIsReportedAndTrackingDoesNotStart) {
    // Set before the report is queued, so that the first call already gets the refusal. A refused
    // call still counts as answered for the wait below.
    backend.Answer("UpdateBaitGhostCaptured", 404, "{\"error\":\"no such bait\"}");
    GiveBait(1, 250);
    GiveBottle();
    LayFromGrid("bait_me_1");
    const int score = Gamer().Score;
    Queue(Trapped("bait_me_1", "Nix_4_50_D1_7_700"));
    ASSERT_TRUE(UntilAnswered("UpdateBaitGhostCaptured"));
    Connection& c = Controller();
    EXPECT_FALSE(c.Battle.TrackGhost);
    EXPECT_EQ(SentStarting("TrackGhost:"), 0u);
    EXPECT_EQ(c.Baits.CaptureErrorsReported, 1);
    EXPECT_EQ(LogLines("XRROR:UpdateBaitGhostCaptured:me:Nix_4_50_D1_7_700:{\"error\":\"no such "
                       "bait\"}"),
              1u);
    // The capture stays on the bait, as laid out; the coins do not move.
    EXPECT_EQ(FindBait("bait_me_1")->CapturedGhostId, "Nix_4_50_D1_7_700");
    EXPECT_EQ(Gamer().Score, score);
}

TEST_F(Baits, ReportsTheBaitsCannotTakeAreLoggedOnceAndChangeNothing) {
    GiveBait(1, 250);                          // in the inventory
    GiveBait(2, 500, "Normal", "Operational"); // working
    const auto before = Gamer().Baits;
    struct Case {
        const char* Name;
        std::string Bait, Ghost, Reason;
    } cases[] = {
        {"an unknown bait", "bait_someone_9", "Momo_1_40_N1_1_120", "no such bait"},
        {"a bait in the inventory", "bait_me_1", "Momo_1_40_N1_1_120", "not working"},
        {"no ghost", "bait_me_2", "", "names no ghost"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        // The log is emptied for each case, so the count of 1 after ten frames shows that a bad
        // report is logged once and not tried again every frame.
        log::ClearCaptured();
        Queue(Trapped(k.Bait, k.Ghost));
        Frames(10);
        EXPECT_EQ(LogLines(k.Reason), 1u);
    }
    EXPECT_EQ(Gamer().Baits, before);
    EXPECT_EQ(Gamer().Score, 100);
    EXPECT_TRUE(backend.Calls().empty());
    EXPECT_FALSE(Controller().Battle.TrackGhost);
}

TEST_F(Baits, AnAnswerForABaitSpentMeanwhileStartsNoTracking) {
    GiveBait(1, 250);
    GiveBottle();
    LayFromGrid("bait_me_1");
    Queue(Trapped("bait_me_1", "Momo_1_40_N1_1_120"));
    // One frame is enough to post the capture, and the check below makes sure that its answer is
    // still outstanding. Otherwise the bait would be removed too late to test anything.
    Frames(1); // the report runs and the capture is posted
    ASSERT_GE(game->Backend.Pending(), 1u) << "the capture is out";
    // Spent before the answer comes.
    std::erase_if(Gamer().Baits, [](const Bait& b) { return b.BaitName == "bait_me_1"; });
    ASSERT_TRUE(UntilAnswered("UpdateBaitGhostCaptured"));
    EXPECT_FALSE(Controller().Battle.TrackGhost);
    EXPECT_EQ(Controller().Baits.CapturesConfirmed, 0);
    EXPECT_EQ(LogLines("is spent; Momo_1_40_N1_1_120 is not tracked"), 1u);
    EXPECT_EQ(Gamer().Score, 100);
}

TEST_F(Baits, ASelectiveBaitIsLaidFromThePanelAndItsMarkerComesWithTheTrap) {
    GiveBait(1, 250, "Selective");
    GiveBait(2, 250, "Selective");
    GiveBottle(31);
    Connection& c = Controller();
    c.Ghosts.currentCity = "C1x2";
    const std::string ghost = "Shade_5_60_D2_6_600";
    auto& panel = *Find("/Canvas/MomoTrackPanel")->GetComponent<TrackMomo>();
    // Tapping the ghost chooses the target that the track panel then uses for its selective bait.
    Find("/Canvas/SkelvoraClickGO")->GetComponent<SkelvoraClicked>()->Tapped(ghost);
    panel.TrackGhostSelective();
    // The last picked selective bait goes; no marker yet.
    const Bait& laid = *FindBait("bait_me_2");
    EXPECT_EQ(laid.BaitStatus, "Operational");
    EXPECT_EQ(FindBait("bait_me_1")->BaitStatus, "Picked");
    EXPECT_EQ(Marker("bait_me_2"), nullptr);
    EXPECT_TRUE(Shown("/Canvas/MomoPanelLoading"));
    EXPECT_EQ(c.Tracking.bottleForBattle->BottleId, 31);
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    const MessageFields f(sent[0]);
    ASSERT_EQ(f.Count(), 13u) << sent[0];
    EXPECT_EQ(f.At(0), "SetBaitSE");
    EXPECT_EQ(f.At(2), "bait_me_2");
    EXPECT_EQ(f.At(11), ghost);
    EXPECT_EQ(f.At(12), "C1x2");
    EXPECT_FALSE(c.Battle.TrackGhost) << "tracking waits for the trap";

    // The marker is made while this report is handled, not when the bait was laid. The same step
    // closes both panels and starts the tracking.
    Queue(Trapped("bait_me_2", ghost, "true"));
    ASSERT_TRUE(UntilAnswered("UpdateBaitGhostCaptured"));
    GameObject* marker = Marker("bait_me_2");
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->Tag(), "Bait");
    EXPECT_EQ(marker->GetComponent<Image>()->Sprite, "Markers/bait_selective");
    EXPECT_FALSE(Shown("/Canvas/MomoPanelLoading"));
    EXPECT_FALSE(Shown("/Canvas/MomoTrackPanel"));
    EXPECT_TRUE(c.Battle.TrackGhost);
    EXPECT_EQ(c.Tracking.GhostInTrack.GhostId, ghost);
    // A repeat makes no second marker.
    Queue(Trapped("bait_me_2", ghost, "true"));
    Frames(5);
    size_t markers = 0;
    // Each comparison adds 0 or 1, so the sum is the number of markers that carry this bait's
    // name.
    for (GameObject* o : Current().FindAllWithTag("Bait")) markers += o->Name() == "bait_me_2";
    EXPECT_EQ(markers, 1u);
}

TEST_F(Baits, ATakenSelectiveGhostPutsTheBaitBackWithTheDialog) {
    GiveBait(1, 250, "Selective");
    GiveBottle();
    Connection& c = Controller();
    c.SetBaitSE("Shade_5_60_D2_6_600");
    ASSERT_EQ(FindBait("bait_me_1")->BaitStatus, "Operational");
    // The session row: the bait goes back, then the action.
    ASSERT_TRUE(c.Subsystems.Baits->PickOperationalBait("bait_me_1"));
    EXPECT_FALSE(c.Subsystems.Baits->PickOperationalBait("bait_me_1")) << "a repeat finds none";
    // The action does the visible part: it hides the loading panel, shows the dialog and rebuilds
    // the grid. It comes after the bait was put back, so the grid finds it.
    Queue(MakeAction(actions::SelectiveTaken));
    Frames(2);
    EXPECT_EQ(FindBait("bait_me_1")->BaitStatus, "Picked");
    EXPECT_FALSE(Shown("/Canvas/MomoPanelLoading"));
    EXPECT_EQ(DialogTitle(), "Warning!");
    EXPECT_EQ(DialogMsg(), "This Skelvora is engaged with another hunter. Keep searching");
    EXPECT_EQ(Grid().Items().size(), 1u) << "back in the grid";
    EXPECT_FALSE(c.Battle.TrackGhost);
}

TEST_F(Baits, NoSelectiveBaitInTheInventoryLaysNothing) {
    // The type is right but the bait is already laid, so it cannot be chosen again.
    GiveBait(1, 250, "Selective", "Operational"); // owned, but already out
    GiveBottle();
    Controller().SetBaitSE("Shade_5_60_D2_6_600");
    EXPECT_TRUE(Sent().empty());
    EXPECT_FALSE(Shown("/Canvas/MomoPanelLoading"));
    EXPECT_EQ(DialogMsg(), "You are out of selective baits");
}

TEST_F(Baits, AfterALoginRecentBaitsComeBackAndTheRestExpireWithRefunds) {
    // A marker value far from any real absence. The loop turns it into an empty DateTime instead
    // of computing a date from it.
    constexpr double kNoExitDate = -1e9;
    Connection& c = Controller();
    const DateTime login = FromSystemTime(c.Now());
    struct Case {
        const char* Name;
        double Away;       // seconds since the last exit
        double LaidBefore; // seconds before the login
        bool Trapped;
        bool Restored;
        // The seconds a restored bait still has. They fit a minute counted from the laying: 20
        // seconds gone leave 40, 58 would leave 2, which is too little, and 70 are past it.
        double Left;
        bool Refunded;
    } cases[] = {
        {"laid 20 s before, back within 10 s", 5, 20, false, true, 40, false},
        {"laid 58 s before: too little left", 5, 58, false, false, 0, false},
        {"laid a minute before", 5, 70, true, false, 0, false},
        {"away 10 s", 10, 20, false, false, 0, false},
        {"away long, it had trapped a ghost", 300, 20, true, false, 0, true},
        // A first login, or a last run that never stored its exit.
        {"no exit date: no time away", kNoExitDate, 20, true, true, 40, false},
        {"an exit later than the login: no time away", -30, 20, false, true, 40, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        Gamer().Baits.clear();
        Gamer().Score = 100;
        // The reference points into the inventory, so it is used before the next GiveBait, which
        // may move the baits in memory.
        Bait& b = GiveBait(1, 250, "Normal", "Operational", 300);
        b.TrapSetDate = login.AddSeconds(-k.LaidBefore);
        if (k.Trapped) b.CapturedGhostId = "Momo_1_40_N1_1_120";
        GiveBait(2, 500); // in the inventory: untouched
        c.Player.loginLog->LoginDate = login;
        c.Player.loginLog->ExitDate =
            k.Away == kNoExitDate ? DateTime{} : login.AddSeconds(-k.Away);
        const size_t deletes = backend.CallsTo("DeleteBaits").size();
        log::ClearCaptured();
        c.CheckBaitsExpriy();
        // The log shows the absence that was used. A missing exit date and one later than the
        // login both count as 0 seconds, which is why the maximum is taken here too.
        EXPECT_TRUE(log::CapturedContains(
            "(away " + std::to_string(static_cast<long long>(std::max(0.0, k.Away))) + " s)"));
        Frames(1);
        ASSERT_NE(FindBait("bait_me_2"), nullptr);
        EXPECT_EQ(FindBait("bait_me_2")->BatteryCharger, 300);
        if (k.Restored) {
            ASSERT_NE(FindBait("bait_me_1"), nullptr);
            EXPECT_NEAR(FindBait("bait_me_1")->BatteryCharger, k.Left, 0.01);
            ASSERT_NE(Marker("bait_me_1"), nullptr);
            // 40 of 300 seconds are 13.3 percent, cut to 13.
            EXPECT_EQ(TextOf(Marker("bait_me_1")->Path() + "/Range"), "13 %");
            EXPECT_EQ(backend.CallsTo("DeleteBaits").size(), deletes);
        } else {
            EXPECT_EQ(FindBait("bait_me_1"), nullptr);
            EXPECT_EQ(Marker("bait_me_1"), nullptr);
            ASSERT_TRUE(UntilAnswered("DeleteBaits", deletes + 1));
            EXPECT_EQ(FromJson<BaitToRemove>(backend.CallsTo("DeleteBaits").back().Body)->BaitId,
                      1);
        }
        // The refund of 1200 is added to the 100 set at the start of the case. It is given in the
        // one case where a long absence cost a bait that had trapped a ghost.
        EXPECT_EQ(Gamer().Score, k.Refunded ? 1300 : 100);
        EXPECT_EQ(DialogShown(), k.Refunded);
        if (k.Refunded) {
            EXPECT_EQ(TextOf("/Canvas/MainScreen/Header/txtCoins"), "1300") << "on the counter";
            EXPECT_EQ(DialogTitle(), "Reimbursement!");
            EXPECT_EQ(DialogMsg(), "Due to connection loss ,the last battle scene didn't "
                                   "open.The HQ is refunding your bait.Happy Hunting!");
            CloseDialog();
            // A second check finds nothing left to refund.
            c.CheckBaitsExpriy();
            EXPECT_EQ(Gamer().Score, 1300);
        }
        if (GameObject* m = Marker("bait_me_1")) c.RemoveMarker(m->Name());
        Frames(1);
    }
    // A bait laid in this run before the login's answer came is not the
    // last run's: it stays as it is.
    Gamer().Baits.clear();
    Bait& fresh = GiveBait(3, 250, "Normal", "Operational", 300);
    // Two seconds after the login, so the bait belongs to this run, and the absence of 300 seconds
    // before it does not apply.
    fresh.TrapSetDate = login.AddSeconds(2);
    c.Player.loginLog->ExitDate = login.AddSeconds(-300);
    c.CheckBaitsExpriy();
    ASSERT_NE(FindBait("bait_me_3"), nullptr);
    EXPECT_EQ(FindBait("bait_me_3")->BatteryCharger, 300);
}

TEST_F(Baits, ChargersFillTheSelectedBaitAndAUsedUpOneGoes) {
    Bait& b = GiveBait(1, 250, "Normal", "Operational", 300);
    // 100 of 300 leaves 200 missing, more than the first charger holds and less than the second,
    // so both outcomes can be seen.
    b.BatteryCharger = 100;
    b.Active = true;
    for (auto [id, charge] : {std::pair{1, 150.0}, std::pair{2, 500.0}}) {
        Charger ch;
        ch.ChargerId = id;
        ch.ChargerName = "charger_me_" + std::to_string(id);
        ch.Charge = charge;
        ch.ChargerCapacity = 400;
        Gamer().Chargers.push_back(ch);
    }
    auto& which = *Find("/Canvas/WhichBaitWasSelected")->GetComponent<WhichBaitWasSelected>();
    // The name of a tapped marker may end in "(Clone)"; the bait must still be found as bait_me_1.
    which.Tapped("bait_me_1(Clone)");
    EXPECT_TRUE(Shown("/Canvas/BaitPCT"));
    auto& panel = *Find("/Canvas/BaitPCT")->GetComponent<BaitPCT>();
    panel.Charge();
    const std::string list = "/Canvas/SetChargerPanel/ChargerContainerList/";
    EXPECT_TRUE(Shown("/Canvas/SetChargerPanel"));
    // The charge is shown against the charger's capacity of 400: 150 gives 37.5 and 500 gives 125.
    EXPECT_EQ(TextOf(list + "charger_me_1/txtCharger"), "38%"); // 37.5, to even
    EXPECT_EQ(TextOf(list + "charger_me_2/txtCharger"), "125%");
    // 150 of the 200 missing: all of it goes in, and the charger goes.
    Find(list + "charger_me_1/ButtonCharger")->GetComponent<Button>()->Click();
    EXPECT_EQ(FindBait("bait_me_1")->BatteryCharger, 250);
    ASSERT_EQ(Gamer().Chargers.size(), 1u);
    EXPECT_EQ(Gamer().Chargers[0].ChargerName, "charger_me_2");
    Frames(1);
    EXPECT_FALSE(Shown("/Canvas/SetChargerPanel")) << "the list closes";
    // Closing the panel also clears its rows, so the next Charge() builds the list from the
    // chargers that are left.
    EXPECT_EQ(Find(list + "charger_me_2"), nullptr);
    // 500 for the 50 missing: full, 450 kept.
    panel.Charge();
    // The first charger left 50 missing, so 50 are taken from the 500. The charger keeps 450 and
    // stays in the inventory.
    Find(list + "charger_me_2/ButtonCharger")->GetComponent<Button>()->Click();
    EXPECT_EQ(FindBait("bait_me_1")->BatteryCharger, 300);
    EXPECT_EQ(Gamer().Chargers[0].Charge, 450);
    auto stored = GamerInfo(dir).GetRegsiteredUser();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Chargers.size(), 1u);

    // Off, on, and back into the inventory.
    panel.TurnOnOff();
    EXPECT_FALSE(FindBait("bait_me_1")->Active);
    panel.TurnOnOff();
    EXPECT_TRUE(FindBait("bait_me_1")->Active);
    panel.Pickup();
    EXPECT_EQ(FindBait("bait_me_1")->BaitStatus, "Picked");
    EXPECT_FALSE(FindBait("bait_me_1")->Active);
    Frames(1);
    EXPECT_EQ(Grid().Items().size(), 1u);
}

TEST_F(Baits, ARunningBatteryTakesAChargersFilling) {
    GiveBait(1, 750, "Normal", "Picked", 300);
    GiveBottle();
    LayFromGrid("bait_me_1");
    Frames(1, 0.0f);
    // The battery starts at 301, so eleven ticks bring it to 290.
    Frames(11, 1.0f);
    EXPECT_EQ(FindBait("bait_me_1")->BatteryCharger, 290);
    FindBait("bait_me_1")->BatteryCharger = 300; // as ChargerB fills it
    Frames(1, 1.0f);
    // One less than the refilled 300. Had the battery gone on from its own count, it would be 289
    // here.
    EXPECT_EQ(FindBait("bait_me_1")->BatteryCharger, 299);
}

TEST_F(Baits, AGhostOnTheMapThatTheBaitTrapsIsDrawnAtTheBaitAboveIt) {
    GiveBait(1, 750);
    GiveBottle();
    LayFromGrid("bait_me_1");
    Frames(1, 0.0f);
    Connection& c = Controller();
    JsonLocations ghost;
    ghost.ID = "Momo_1_40_N1_1_120";
    ghost.Lt = Map().userLat + 0.0004;
    ghost.Ln = Map().userLon;
    c.GetAzureTable({ghost}); // roaming nearby: a marker of its own
    GameObject* marker = c.GetMarker(*ghost.ID);
    ASSERT_NE(marker, nullptr);
    EXPECT_FALSE(marker->GetComponent<SetGeolocation>()->IsBaitedGhost);
    // The bait must hold the ghost before the next report arrives. The report alone says that the
    // ghost is trapped; the bait it is drawn at is found through this field.
    FindBait("bait_me_1")->CapturedGhostId = *ghost.ID;
    ghost.ST = "T";
    ghost.GR = "me";
    c.GetAzureTable({ghost});
    // The pointer taken earlier is still used here: the report updates the existing marker instead
    // of making a new one.
    auto* geo = marker->GetComponent<SetGeolocation>();
    EXPECT_TRUE(geo->IsBaitedGhost);
    // The ghost's own report still places it 0.0004 degrees away, so the bait's latitude has taken
    // precedence over the reported one.
    EXPECT_EQ(geo->lat, FindBait("bait_me_1")->Lat);
    EXPECT_GT(marker->WorldPosition().y, Marker("bait_me_1")->WorldPosition().y);
    // Free again (the bait is gone): back at its own height.
    FindBait("bait_me_1")->CapturedGhostId.reset();
    ghost.ST.reset();
    c.GetAzureTable({ghost});
    // The same marker drops its link to the bait when a report comes without the trapped state.
    EXPECT_FALSE(geo->IsBaitedGhost);
}

TEST_F(Baits, APointerTapOnOnesBaitMarkerOpensTheBaitPanel) {
    GiveBait(1, 500);
    GiveBottle();
    LayFromGrid("bait_me_1");
    Frames(1);
    GameObject* marker = Marker("bait_me_1");
    ASSERT_NE(marker, nullptr);
    auto* camera = Find("/MainCamera")->GetComponent<Camera>();
    const glm::vec2 size = engine.GetServices().ScreenSize;
    // Computes where the marker appears on the screen, so the tap goes through the camera as a
    // real one would and does not depend on fixed pixels.
    const glm::vec2 onBait = WorldToScreenPoint(*camera, marker->WorldPosition(), size);
    auto& which = *Find("/Canvas/WhichBaitWasSelected")->GetComponent<WhichBaitWasSelected>();
    EXPECT_EQ(which.BaitAt(onBait), marker);
    // A point 250 pixels away misses the marker, so a tap somewhere on the map does not select the
    // bait.
    EXPECT_EQ(which.BaitAt(onBait + glm::vec2(0, 250)), nullptr);
    engine.GetInput().PointerDown(onBait);
    engine.GetInput().PointerUp(onBait);
    Frames(1);
    EXPECT_TRUE(Shown("/Canvas/BaitPCT"));
    EXPECT_EQ(SelectedBaitName(which), "bait_me_1");
}

} // namespace
} // namespace skv::test
