// The daily bonus: a seven-day calendar of coins kept on the device
// ("bonus.bin"), collected once a day on consecutive days; a missed day starts
// it over. The calendar operations, the panel (Bonus) and its collect buttons
// (CollectBonus).
#pragma once

#include "engine/scene/scene_refs.h"
#include "engine/time/clock.h"
#include "model/file_records.h"

#include <array>
#include <cstdint>

namespace skv {

namespace bonus {
inline constexpr int kDays = 7;
// Coins of days 1 to 7.
inline constexpr std::array<std::int32_t, kDays> kCoins = {200, 300, 400, 500, 600, 700, 1000};

// What Check() says.
enum class Outcome : int {
    Restart = 0, // a day was missed, or the calendar is out of step
    CollectToday = 1,
    CollectedToday = 2, // the next day is tomorrow
};

// Today's UTC date at midnight (kind UTC), plus one day unless `new_game`.
DateTime GetDateForCalender(SystemTime now, bool new_game);
// The seven days from `day1` (replacing any held).
void BuildCalender(BonusRewards& calendar, DateTime day1);
void ClearCalender(BonusRewards& calendar);
Outcome Check(const BonusRewards& calendar, SystemTime now);
// The day collected; after day 7 a new calendar starting tomorrow.
void MarkSelected(BonusRewards& calendar, int day, SystemTime now);
// A new calendar starting today.
BonusRewards NewCalendar(SystemTime now);
} // namespace bonus

class Bonus final : public Component {
public:
    SKV_COMPONENT(Bonus)
    Bonus();
    OperationTable Operations() const override; // Hide
    // Days1..7 (the cards), txtCoins1..7, txtCollect1..7, btnCollect1..7.
    SceneRefs Refs;
    const SceneRefs* References() const override { return &Refs; }

    // Fills the cards for the current day (1 to 7) and shows the panel.
    void DD(const BonusRewards& calendar, int day);
    void Hide();
};

class CollectBonus final : public Component {
public:
    SKV_COMPONENT(CollectBonus)
    OperationTable Operations() const override; // Collect
    SceneRefs Refs{"MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
    std::int32_t Day = 1;
    std::int32_t Coins = 0;
    void Collect();
};

} // namespace skv
