// The daily-bonus calendar, its panel and the controller's check and collect.
#include "store/daily_bonus.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/base/log.h"
#include "engine/ui/widgets.h"
#include "model/date_time.h"

#include <string>

namespace skv {

namespace bonus {

// Runs a seven-day calendar of coin rewards: it decides whether a day is due, shows it and pays
// it. Connection::Checkbonus loads or creates the calendar, keeps it in Player.bonusRewards and
// lets Bonus::DD fill and open the panel when there is something to collect. A collect button goes
// through CollectBonus to Connection::MarkbonusSelected, which checks the day again, advances the
// calendar, credits the coins and saves. DayCounter names the next day to collect, and the verdict
// comes from comparing that entry's UTC date with today's, so counter and dates must change
// together.
DateTime GetDateForCalender(SystemTime now, bool new_game) {
    const DateTime utc = FromSystemTime(now, DateTimeKind::Utc);
    // The remainder is the time passed since midnight, so 15:30 on the 4th becomes 00:00 on the
    // 4th.
    DateTime midnight{utc.Ticks - utc.Ticks % DateTime::kTicksPerDay, DateTimeKind::Utc};
    if (!new_game) midnight.Ticks += DateTime::kTicksPerDay;
    return midnight;
}

void ClearCalender(BonusRewards& calendar) {
    calendar.RewardCalender.clear();
    // Reset along with the entries, because Check looks up the entry under DayCounter. A counter
    // left at 5 would point at the fifth day of the new run.
    calendar.DayCounter = 1;
}

void BuildCalender(BonusRewards& calendar, DateTime day1) {
    for (int day = 1; day <= kDays; ++day) {
        RewardDay r;
        // Day 1 falls on day1 itself and day 7 six days later, hence day - 1. The same shift picks
        // the coins: day 3 gets kCoins[2], which is 400.
        r.DateReward = {day1.Ticks + (day - 1) * DateTime::kTicksPerDay, DateTimeKind::Utc};
        r.Selected = false;
        r.Coins = kCoins[day - 1];
        calendar.RewardCalender[day] = r;
    }
}

BonusRewards NewCalendar(SystemTime now) {
    BonusRewards calendar;
    ClearCalender(calendar);
    BuildCalender(calendar, GetDateForCalender(now, true));
    return calendar;
}

Outcome Check(const BonusRewards& calendar, SystemTime now) {
    const auto day = calendar.RewardCalender.find(calendar.DayCounter);
    if (day == calendar.RewardCalender.end()) return Outcome::Restart; // damaged: start over
    // Both dates are midnights, so the difference is a whole number of days. An entry dated today
    // gives 0, one dated tomorrow -1, and one dated yesterday 1.
    const std::int64_t diff = GetDateForCalender(now, true).Ticks - day->second.DateReward.Ticks;
    // Whole days, towards zero as a day count of a time span is.
    const std::int64_t n = diff / DateTime::kTicksPerDay;
    if (n == 0) return Outcome::CollectToday;
    if (n == -1) return Outcome::CollectedToday;
    // A positive n is a missed day. Below -1 the entry lies more than a day ahead, as after the
    // device clock was set back. Both start the calendar over.
    return Outcome::Restart;
}

void MarkSelected(BonusRewards& calendar, int day, SystemTime now) {
    if (auto it = calendar.RewardCalender.find(day); it != calendar.RewardCalender.end())
        it->second.Selected = true;
    if (day < kDays) {
        // The counter now points at tomorrow's entry, which makes Check answer CollectedToday
        // until midnight UTC.
        ++calendar.DayCounter;
        return;
    }
    for (auto& [_, d] : calendar.RewardCalender) d.Selected = false;
    ClearCalender(calendar);
    // The new run starts tomorrow, not today; otherwise day 1 would be due at once and its 200
    // coins could follow day 7's 1000 on the same date.
    BuildCalender(calendar, GetDateForCalender(now, false));
    calendar.DayCounter = 1;
}

} // namespace bonus

namespace {
constexpr const char* kPrefixes[] = {"Days", "txtCoins", "txtCollect", "btnCollect"};

std::vector<SceneRefs::Name> BonusNames() {
    // The texts are static so that the c_str() pointers given to the names outlast this call. Four
    // prefixes by seven days make 28 names, Days1 to btnCollect7.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> out;
        for (const char* prefix : kPrefixes)
            for (int k = 1; k <= bonus::kDays; ++k) out.push_back(prefix + std::to_string(k));
        return out;
    }();
    std::vector<SceneRefs::Name> names;
    for (const std::string& t : texts) names.emplace_back(t.c_str());
    return names;
}
} // namespace

Bonus::Bonus() : Refs(BonusNames()) {}

void Bonus::DD(const BonusRewards& calendar, int day) {
    auto card = [&](const char* prefix, int k) { return std::string(prefix) + std::to_string(k); };
    auto setText = [&](const char* prefix, int k, const std::string& value) {
        // A widget the scene lacks is skipped, and the remaining cards are still filled.
        if (auto* t = Refs.Component<Text>(*this, card(prefix, k))) t->Value = value;
    };
    auto coinsOf = [&](int k) {
        const auto it = calendar.RewardCalender.find(k);
        return it == calendar.RewardCalender.end() ? 0 : it->second.Coins;
    };
    auto setButton = [&](int k, bool shown, bool clickable) {
        GameObject* b = Refs.Get(*this, card("btnCollect", k));
        if (!b) return;
        b->SetActive(shown);
        if (auto* press = b->GetComponent<Button>()) press->Interactable = clickable;
    };
    auto setCollectCoins = [&](int k) {
        // The amount is stored on the button here and is what Collect passes on when it is
        // pressed.
        if (auto* c = Refs.Component<CollectBonus>(*this, card("btnCollect", k)))
            c->Coins = coinsOf(k);
    };
    // Day 7 needs its own branch because the card for tomorrow is then day 1, whereas the general
    // rule of day + 1 would look for a card 8.
    if (day == bonus::kDays) {
        setText("txtCollect", 7, "collect");
        setButton(7, true, true);
        setCollectCoins(7);
        setText("txtCoins", 7, std::to_string(coinsOf(7)));
        setText("txtCollect", 1, "tommorow");
        setButton(1, true, false);
        setText("txtCoins", 1, std::to_string(coinsOf(1)));
        for (int k = 2; k <= 6; ++k) {
            setCollectCoins(k);
            setText("txtCoins", k, std::to_string(coinsOf(k)));
        }
    } else {
        // With day 3 due and days 1 and 2 collected, cards 1 and 2 read "collected", card 3 can be
        // pressed, card 4 is shown but locked, and cards 5 to 7 have no button.
        for (int k = 1; k <= bonus::kDays; ++k) {
            setText("txtCoins", k, std::to_string(coinsOf(k)));
            const auto it = calendar.RewardCalender.find(k);
            const bool selected = it != calendar.RewardCalender.end() && it->second.Selected;
            if (selected) {
                setText("txtCollect", k, "collected");
                setButton(k, true, false);
            } else if (k == day) {
                setText("txtCollect", k, "collect");
                setButton(k, true, true);
                setCollectCoins(k);
            } else if (k == day + 1) {
                setText("txtCollect", k, "tommorow");
                setButton(k, true, false);
            } else {
                setText("txtCollect", k, "");
                setButton(k, false, false);
            }
        }
    }
    if (GameObject* panel = Owner().Parent()) panel->SetActive(true);
}

void Bonus::Hide() {
    if (GameObject* panel = Owner().Parent()) panel->SetActive(false);
}

OperationTable Bonus::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(Bonus, Hide)};
    return kTable;
}

void CollectBonus::Collect() {
    if (auto* c = Refs.Component<Connection>(*this, "MePlayer")) c->MarkbonusSelected(Day, Coins);
}

OperationTable CollectBonus::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(CollectBonus, Collect)};
    return kTable;
}

// --- The controller's side ---

namespace {
// The panel sits on a child named "Bonus" under the referenced object. Null at any step reaches
// the callers, which then leave the panel alone.
Bonus* BonusPanel(const Connection& c) {
    GameObject* root = c.Ref("Bonus");
    GameObject* holder = root ? root->FindChildOrNull("Bonus") : nullptr;
    return holder ? holder->GetComponent<Bonus>() : nullptr;
}
} // namespace

void Connection::Checkbonus() {
    std::optional<BonusRewards> stored;
    if (Game) stored = Game->Files.GetBonusReward();
    const SystemTime now = Now();
    bool show = true;
    if (!stored) {
        // Held in memory only until a day is collected.
        Player.bonusRewards = std::make_shared<BonusRewards>(bonus::NewCalendar(now));
    } else {
        Player.bonusRewards = std::make_shared<BonusRewards>(std::move(*stored));
        switch (bonus::Check(*Player.bonusRewards, now)) {
        case bonus::Outcome::CollectToday:
            break;
        case bonus::Outcome::Restart:
            // The restarted calendar is not written here. The old file stays until a day is
            // collected, and reading it again before then leads to the same check.
            bonus::ClearCalender(*Player.bonusRewards);
            bonus::BuildCalender(*Player.bonusRewards, bonus::GetDateForCalender(now, true));
            break;
        case bonus::Outcome::CollectedToday:
            // The calendar is still kept in Player.bonusRewards; only the panel stays closed.
            show = false;
            break;
        }
    }
    if (!show) return;
    if (Bonus* panel = BonusPanel(*this))
        panel->DD(*Player.bonusRewards, Player.bonusRewards->DayCounter);
}

void Connection::MarkbonusSelected(std::int32_t day, std::int32_t coins) {
    if (!Player.bonusRewards || day < 1 || day > bonus::kDays) return;
    // A button from a stale fill (the panel left open past midnight) pays nothing.
    if (day != Player.bonusRewards->DayCounter ||
        bonus::Check(*Player.bonusRewards, Now()) != bonus::Outcome::CollectToday) {
        SKV_LOG_INFO("daily bonus: day {} is not today's to collect", day);
        if (Bonus* panel = BonusPanel(*this)) panel->Hide();
        return;
    }
    // Marked before the coins are credited, so a second press of the same button fails the check
    // above and pays nothing.
    bonus::MarkSelected(*Player.bonusRewards, day, Now());
    UpdateGamerScoreViaPrpgress(coins);
    // Saved after MarkSelected so the file holds the advanced DayCounter. With the old counter on
    // file, a restart would offer the same day again.
    if (Game) Game->Files.SaveBonusReward(*Player.bonusRewards);
    PlayAnimationForPromotion();
    if (Bonus* panel = BonusPanel(*this)) panel->Hide();
}

} // namespace skv
