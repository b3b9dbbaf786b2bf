// The daily bonus: the calendar's dates, Check()'s three outcomes, day 7,
// and the panel on the game scene across restarts on chosen dates.
#include "store/daily_bonus.h"
#include "store/support/rewards_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace skv::test {
namespace {

using bonus::Outcome;

// Expected dates carry Kind Utc and no time of day, because DateReward is compared with them as a
// whole value.
DateTime Midnight(int y, int m, int d) {
    return DateTime::Make(y, m, d, 0, 0, 0, 0, DateTimeKind::Utc);
}

TEST(BonusCalendar, DaysStartAtUtcMidnightWithTheirCoins) {
    const SystemTime evening = Utc(2026, 12, 24, 23, 59);
    // The flag picks the day: for 23:59 on the 24th, true gives the 24th and false the 25th. One
    // minute before midnight shows that the time of day is cut off, not rounded up to the next
    // date.
    EXPECT_EQ(bonus::GetDateForCalender(evening, true), Midnight(2026, 12, 24));
    EXPECT_EQ(bonus::GetDateForCalender(evening, false), Midnight(2026, 12, 25));
    const BonusRewards c = bonus::NewCalendar(evening);
    EXPECT_EQ(c.DayCounter, 1);
    // An ASSERT, since the at() calls below throw when a day is missing from the map.
    ASSERT_EQ(c.RewardCalender.size(), 7u);
    // The array counts from 0 and the calendar's keys from 1, hence coins[day - 1].
    const int coins[] = {200, 300, 400, 500, 600, 700, 1000};
    for (int day = 1; day <= 7; ++day) {
        const RewardDay& d = c.RewardCalender.at(day);
        EXPECT_EQ(d.Coins, coins[day - 1]) << day;
        EXPECT_FALSE(d.Selected) << day;
        EXPECT_EQ(d.DateReward.Kind, DateTimeKind::Utc);
        // Day 7 of a calendar from Christmas Eve is the 30th; across the year too.
        const DateTime expected{Midnight(2026, 12, 24).Ticks + (day - 1) * DateTime::kTicksPerDay,
                                DateTimeKind::Utc};
        EXPECT_EQ(d.DateReward, expected);
    }
    EXPECT_EQ(c.RewardCalender.at(7).DateReward, Midnight(2026, 12, 30));
}

TEST(BonusCalendar, CheckSaysCollectCollectedOrStartOver) {
    // A calendar from 24 December; the day to collect next and the date now.
    struct Case {
        int DayCounter;
        SystemTime Now;
        Outcome Expected;
    } cases[] = {
        {1, Utc(2026, 12, 24, 0, 0), Outcome::CollectToday},
        {1, Utc(2026, 12, 24, 23, 59), Outcome::CollectToday},
        {2, Utc(2026, 12, 24, 18), Outcome::CollectedToday}, // day 1 taken today
        {2, Utc(2026, 12, 25, 8), Outcome::CollectToday},
        {2, Utc(2026, 12, 26, 8), Outcome::Restart},        // the 25th missed
        {1, Utc(2026, 12, 25, 8), Outcome::Restart},        // day 1 never taken
        {1, Utc(2026, 12, 23, 8), Outcome::CollectedToday}, // the clock one day back
        {4, Utc(2026, 12, 24, 8), Outcome::Restart},        // the next date two days ahead
        {7, Utc(2026, 12, 30, 8), Outcome::CollectToday},
    };
    for (const Case& c : cases) {
        // Each case gets its own fresh calendar in which no day is Selected, so the outcome
        // depends on the counter, the dates and the time alone. Counter 2 means the 25th: on the
        // 24th that is one day ahead (CollectedToday), on the 25th it matches (CollectToday), on
        // the 26th it has passed (Restart).
        BonusRewards calendar = bonus::NewCalendar(Utc(2026, 12, 24));
        calendar.DayCounter = c.DayCounter;
        EXPECT_EQ(bonus::Check(calendar, c.Now), c.Expected)
            << "day " << c.DayCounter << " at " << ToIso8601(FromSystemTime(c.Now));
    }
    // A default calendar has an empty map, so counter 3 points at no entry. Check() has to answer
    // Restart here, not throw on the lookup.
    BonusRewards damaged;
    damaged.DayCounter = 3; // no days at all
    EXPECT_EQ(bonus::Check(damaged, Utc(2026, 12, 24)), Outcome::Restart);
}

TEST(BonusCalendar, CollectingMovesOnAndDaySevenStartsANewCalendarTomorrow) {
    BonusRewards c = bonus::NewCalendar(Utc(2026, 12, 24));
    bonus::MarkSelected(c, 1, Utc(2026, 12, 24));
    EXPECT_TRUE(c.RewardCalender.at(1).Selected);
    EXPECT_EQ(c.DayCounter, 2);
    EXPECT_EQ(bonus::Check(c, Utc(2026, 12, 24, 20)), Outcome::CollectedToday);

    // The counter jumps to 7 with days 2 to 6 never selected: the change to a new calendar follows
    // from the day number, not from a full week of collections.
    c.DayCounter = 7;
    bonus::MarkSelected(c, 7, Utc(2026, 12, 30));
    EXPECT_EQ(c.DayCounter, 1);
    ASSERT_EQ(c.RewardCalender.size(), 7u);
    for (const auto& [day, d] : c.RewardCalender) EXPECT_FALSE(d.Selected) << day;
    EXPECT_EQ(c.RewardCalender.at(1).DateReward, Midnight(2026, 12, 31));
    // The new day 1 is dated the 31st. On the evening of the 30th that is one day ahead, which
    // reads as CollectedToday and prevents a second payment on day 7's date.
    EXPECT_EQ(bonus::Check(c, Utc(2026, 12, 30, 21)), Outcome::CollectedToday);
    EXPECT_EQ(bonus::Check(c, Utc(2026, 12, 31, 7)), Outcome::CollectToday);
}

const std::string kBonus = "/Canvas/BonusPanel/Bonus";
// Cards are numbered from 1, like the keys of RewardCalender.
std::string Card(int k) { return kBonus + "/Day" + std::to_string(k); }

// The helpers look the card up by path on each call, so after another Start() they read the scene
// as it is then. Clickable() reads only Interactable and says nothing about visibility, which is
// why tests pair it with Shown().
class DailyBonus : public RewardsScene {
protected:
    std::string Caption(int k) { return TextOf(Card(k) + "/btnCollect/txtCollect"); }
    bool Shown(int k) { return Visible(Card(k) + "/btnCollect"); }
    bool Clickable(int k) { return ButtonAt(Card(k) + "/btnCollect")->Interactable; }
    std::string Coins(int k) { return TextOf(Card(k) + "/txtCoins"); }
};

TEST_F(DailyBonus, FirstStartOffersDayOneAndNothingIsStoredUntilCollected) {
    Start(Utc(2026, 12, 24, 9));
    ASSERT_TRUE(Visible("/Canvas/BonusPanel"));
    EXPECT_EQ(Caption(1), "collect");
    EXPECT_TRUE(Shown(1) && Clickable(1));
    EXPECT_EQ(Coins(1), "200");
    EXPECT_EQ(Caption(2), "tommorow");
    EXPECT_TRUE(Shown(2));
    EXPECT_FALSE(Clickable(2));
    // Only the collect buttons of the later days are hidden; their coin texts can still be read,
    // as day 7's is next.
    for (int k = 3; k <= 7; ++k) EXPECT_FALSE(Shown(k)) << k;
    EXPECT_EQ(Coins(7), "1000");
    EXPECT_FALSE(game->Files.GetBonusReward()) << "not written before a collection";

    // Put off: offered again at the next start, the same day.
    Click(kBonus + "/btnLater");
    EXPECT_FALSE(Visible("/Canvas/BonusPanel"));
    Start(Utc(2026, 12, 24, 15));
    EXPECT_TRUE(Visible("/Canvas/BonusPanel"));
}

TEST_F(DailyBonus, CollectPaysStoresAndTheNextDayOffersTheNext) {
    Start(Utc(2026, 12, 24, 9));
    Click(Card(1) + "/btnCollect");
    // A start without a balance argument gives 1000 coins, and day 1 adds 200.
    EXPECT_EQ(Score(), 1200);
    EXPECT_FALSE(Visible("/Canvas/BonusPanel"));
    // The request may still be queued or already taken by a frame, in which case busy_action is
    // set. The sum accepts both and still demands exactly one.
    EXPECT_EQ(
        Controller().Queues.Boo_Coin_ActionQ.size() + (Controller().Queues.busy_action ? 1 : 0), 1u)
        << "the coin animation is asked for";
    auto stored = game->Files.GetBonusReward();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->DayCounter, 2);
    EXPECT_TRUE(stored->RewardCalender.at(1).Selected);
    ASSERT_TRUE(FramesUntil([&] { return CallsTo("UpdateScore") > 0; }))
        << "the new balance goes to the backend";

    // The third argument carries the balance over the restart, while the calendar comes from the
    // stored file. Day 2 then brings 1200 + 300 = 1500.
    Start(Utc(2026, 12, 24, 22), true, 1200);
    EXPECT_FALSE(Visible("/Canvas/BonusPanel")) << "collected today";

    Start(Utc(2026, 12, 25, 7), true, 1200);
    ASSERT_TRUE(Visible("/Canvas/BonusPanel"));
    EXPECT_EQ(Caption(1), "collected");
    EXPECT_TRUE(Shown(1));
    EXPECT_FALSE(Clickable(1));
    EXPECT_EQ(Caption(2), "collect");
    EXPECT_TRUE(Clickable(2));
    EXPECT_EQ(Coins(2), "300");
    EXPECT_EQ(Caption(3), "tommorow");
    Click(Card(2) + "/btnCollect");
    EXPECT_EQ(Score(), 1500);
    EXPECT_EQ(game->Files.GetBonusReward()->DayCounter, 3);
}

TEST_F(DailyBonus, AMissedDayStartsOverAtDayOne) {
    Start(Utc(2026, 12, 24, 9));
    Click(Card(1) + "/btnCollect");
    Start(Utc(2026, 12, 25, 9));
    Click(Card(2) + "/btnCollect");
    // Two collections leave the counter at 3, dated the 26th. On the 27th that date has passed, so
    // a new calendar begins with day 1 on the 27th.
    Start(Utc(2026, 12, 27, 9)); // the 26th missed
    ASSERT_TRUE(Visible("/Canvas/BonusPanel"));
    EXPECT_EQ(Caption(1), "collect");
    EXPECT_EQ(Caption(2), "tommorow");
    EXPECT_TRUE(Clickable(1));
    Click(Card(1) + "/btnCollect");
    EXPECT_EQ(Score(), 1200) << "day one's coins again";
    auto stored = game->Files.GetBonusReward();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->RewardCalender.at(1).DateReward, Midnight(2026, 12, 27));
}

TEST_F(DailyBonus, DaySevenHasItsLayoutPaysAThousandAndTheNextCalendarStartsTomorrow) {
    BonusRewards week = bonus::NewCalendar(Utc(2026, 12, 24));
    // Each day is marked on its own date, from the 24th for day 1 (23 + 1) to the 29th for day 6,
    // which leaves day 7 due on the 30th.
    for (int day = 1; day <= 6; ++day) bonus::MarkSelected(week, day, Utc(2026, 12, 23 + day));
    ASSERT_EQ(week.DayCounter, 7);
    // The week is saved before Start(), so the game meets it as a calendar from earlier runs.
    ASSERT_TRUE(GamerInfo(dir).SaveBonusReward(week));

    Start(Utc(2026, 12, 30, 10));
    ASSERT_TRUE(Visible("/Canvas/BonusPanel"));
    EXPECT_EQ(Caption(7), "collect");
    EXPECT_TRUE(Shown(7) && Clickable(7));
    EXPECT_EQ(Coins(7), "1000");
    // After day 7 comes day 1 of the next calendar, so card 1 takes the place of tomorrow's card.
    EXPECT_EQ(Caption(1), "tommorow");
    EXPECT_TRUE(Shown(1));
    EXPECT_FALSE(Clickable(1));
    EXPECT_EQ(Coins(1), "200");
    for (int k = 2; k <= 6; ++k) EXPECT_EQ(Coins(k), std::to_string(bonus::kCoins[k - 1])) << k;

    Click(Card(7) + "/btnCollect");
    EXPECT_EQ(Score(), 2000);
    auto next = game->Files.GetBonusReward();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->DayCounter, 1);
    EXPECT_EQ(next->RewardCalender.at(1).DateReward, Midnight(2026, 12, 31));

    Start(Utc(2026, 12, 30, 20), true, 2000);
    EXPECT_FALSE(Visible("/Canvas/BonusPanel")) << "nothing more on day 7's date";
    Start(Utc(2026, 12, 31, 8), true, 2000);
    EXPECT_TRUE(Visible("/Canvas/BonusPanel"));
    EXPECT_EQ(Caption(1), "collect");
}

TEST_F(DailyBonus, AnUndecodableFileStartsANewCalendarToday) {
    // An ofstream creates the file but not its directory, and no game has started yet to make one.
    std::filesystem::create_directories(dir);
    {
        // The inner scope closes the stream, so the text is on disk before Start() reads the file.
        std::ofstream bad(dir / GamerInfo::kBonusFile);
        bad << "not a calendar";
    }
    Start(Utc(2026, 12, 24, 9));
    ASSERT_TRUE(Visible("/Canvas/BonusPanel"));
    EXPECT_EQ(Caption(1), "collect");
}

} // namespace
} // namespace skv::test
