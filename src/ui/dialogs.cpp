// The dialog table.
#include "ui/dialogs.h"

#include "engine/base/assert.h"

#include <array>

namespace skv {

namespace {

using dialog_colors::Green;
using dialog_colors::Red;
using dialog_colors::Yellow;
using L = DialogLayout;
using K = DialogKind;

// Holds one row for each message box and turns a DialogKind into a filled and laid-out box.
// ShowDialog gets the row from DialogSpecFor, puts the caller's name into the message and then
// drives the box: win flag, title and text, coin image, layout. The table is constant, so showing
// a dialog changes nothing but the box. The trailing flags of a row stand in the order SetIsWin,
// DoubleReward, FreeCoins, CoinImage, and those left out are false. A new kind needs a row here,
// or the lookup runs into its assert.
constexpr std::array kDialogs = {
    DialogSpec{K::BattleWonSolo, "Well done!",
               "You have caught a skelvora.Collect your reward or double it!!", Yellow, "Collect",
               L::Box, true, true, false, false},
    DialogSpec{K::BattleWonSquad, "Amazing!",
               "It would have been impossible without your efforts.Collect your reward !", Yellow,
               std::nullopt, L::OK, true},
    DialogSpec{K::BattleLost, "MISSED!",
               "Come on!You can do better.Get free coins from HQ and redeem yourself!", Red, "ok",
               L::Box, false, true, true, false},
    DialogSpec{K::CombatOver, "Combat Over!", "The battle you were trying to enter is over", Red,
               std::nullopt, L::OK},
    DialogSpec{K::GhostEngaged, "Warning!",
               "This Skelvora is engaged with another hunter. Keep searching", Yellow, std::nullopt,
               L::OKSelective},
    DialogSpec{K::GhostOutOfRange, "Alert!", "Skelvora is out of range", Red, std::nullopt, L::OK},
    DialogSpec{K::OutOfBottles, "Warning!", "You are out of bottles", Yellow, std::nullopt, L::Buy},
    DialogSpec{K::OutOfBottlesSelective, "Warning!", "You are out of bottles", Yellow, std::nullopt,
               L::Buy, false, false, true},
    DialogSpec{K::OutOfSelectiveBaits, "Warning!", "You are out of selective baits", Yellow,
               std::nullopt, L::SelectiveBuy, false, false, true},
    DialogSpec{K::SecondBait, "Alert!",
               "You already have an active bait running. Please wait until it is depleted", Red,
               std::nullopt, L::OK},
    DialogSpec{K::RefundBattleDidNotOpen, "Reimbursement!",
               "Due to connection issues ,the battle scene didn't open up.The HQ is refunding your "
               "bait!Happy hunting, hunter!",
               Green, std::nullopt, L::OK},
    DialogSpec{K::RefundConnectionLoss, "Reimbursement!",
               "Due to connection loss ,the last battle scene didn't open.The HQ is refunding your "
               "bait.Happy Hunting!",
               Green, std::nullopt, L::OK},
    DialogSpec{K::NotEnoughCoins, "Alert!", "insufficient funds.Buy more coins", Yellow,
               std::nullopt, L::OK},
    DialogSpec{K::RewardedVideoWatched, "Free Coins!", "150 coins from HQ! Come back for more",
               Green, std::nullopt, L::OK, false, false, false, true},
    DialogSpec{K::JoinRequestSent, "Join Squad", "Your request has been sent", Green, std::nullopt,
               L::OK},
    DialogSpec{K::SquadDismissed, "Affirmative!", "squad {} is dismissed", Green, std::nullopt,
               L::OK},
    DialogSpec{K::SquadCreated, "confirmed!", "squad {} is formed", Green, std::nullopt, L::OK},
    DialogSpec{K::SquadNameTaken, "sorry!", "squad {} is already taken", Red, std::nullopt, L::OK},
    DialogSpec{K::BadSquadName, "Invalid", "Squad name should be 4 to 12 characters", Red,
               std::nullopt, L::OK},
    // ":" separates the fields of every game-server message.
    DialogSpec{K::BadSquadNameSeparator, "Invalid", "Squad name cannot contain \":\"", Red,
               std::nullopt, L::OK},
    DialogSpec{K::SquadSearchBlank, "invalid!", "squad name cannot be blank", Red, std::nullopt,
               L::OK},
    DialogSpec{K::SquadSearchTooShort, "invalid!", "squad name is too short", Red, std::nullopt,
               L::OK},
    DialogSpec{K::SquadNotFound, "invalid!", "cannot find {} squad", Red, std::nullopt, L::OK},
    // A call nobody answered: the text says which world and what to check.
    DialogSpec{K::BackendNoAnswer, "No answer", "{}", Red, std::nullopt, L::OK},
};

} // namespace

// Searches by Kind, so the rows need not follow the enum's order. The reference points into the
// constant table and stays valid for the whole run.
const DialogSpec& DialogSpecFor(DialogKind kind) {
    for (const auto& d : kDialogs)
        if (d.Kind == kind) return d;
    SKV_ASSERT(false, "a dialog kind without a row");
    // Gives the function a result on this path too: should the assert let the program go on, the
    // caller gets the first row.
    return kDialogs.front();
}

void ShowDialog(SystemMessageSkel& box, DialogKind kind, std::string_view name,
                std::int32_t rewardCoins) {
    const DialogSpec& d = DialogSpecFor(kind);
    std::string message(d.Message);
    // Only the first "{}" is replaced, and a message without one ignores `name`. With "Owls",
    // "squad {} is formed" becomes "squad Owls is formed"; BackendNoAnswer is nothing but "{}", so
    // there `name` is the whole text.
    if (auto at = message.find("{}"); at != std::string::npos) message.replace(at, 2, name);
    if (d.SetIsWin) box.SetIsWin();
    // A row without a caption passes an empty one. The reward figure goes through only for a
    // double-reward row that is not the free-coins offer: with rewardCoins 150, BattleWonSolo
    // passes 150, while BattleLost, which sets both flags, passes -1.
    box.SetTitleMsg(std::string(d.Title), message, d.TitleColor.r, d.TitleColor.g, d.TitleColor.b,
                    d.TitleColor.a, std::string(d.Caption.value_or("")), d.DoubleReward,
                    d.DoubleReward && !d.FreeCoins ? rewardCoins : -1, d.FreeCoins, false);
    if (d.CoinImage) box.ShowCoinImage();
    // Each layout has its own Show call. There is no default case, so a new DialogLayout value
    // needs a case here, or the box is filled but no layout is chosen for it.
    switch (d.Layout) {
    case L::OK:
        box.ShowOK();
        break;
    case L::Buy:
        box.ShowBuy();
        break;
    case L::SelectiveBuy:
        box.ShowSelectiveBuy();
        break;
    case L::OKSelective:
        box.ShowOKSelective();
        break;
    case L::Box:
        box.ShowBox();
        break;
    }
}

} // namespace skv
