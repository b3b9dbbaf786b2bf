// Every message box the game shows: title, text, colour, caption and layout,
// one row per dialog, so callers name the dialog and the table says the rest.
#pragma once

#include "ui/system_message_skel.h"

#include <optional>
#include <string>
#include <string_view>

namespace skv {

enum class DialogKind {
    BattleWonSolo,
    BattleWonSquad,
    BattleLost,
    CombatOver,
    GhostEngaged,
    GhostOutOfRange,
    OutOfBottles,
    OutOfBottlesSelective,
    OutOfSelectiveBaits,
    SecondBait,
    RefundBattleDidNotOpen,
    RefundConnectionLoss,
    NotEnoughCoins,
    RewardedVideoWatched,
    JoinRequestSent,
    SquadDismissed,
    SquadCreated,
    SquadNameTaken,
    BadSquadName,
    BadSquadNameSeparator,
    SquadSearchBlank,
    SquadSearchTooShort,
    SquadNotFound,
    BackendNoAnswer,
};

enum class DialogLayout { OK, Buy, SelectiveBuy, OKSelective, Box };

namespace dialog_colors {
inline constexpr Color Green{0, 1, 0, 1};
inline constexpr Color Red{1, 0, 0, 1};
inline constexpr Color Yellow{1, 235.0f / 255.0f, 4.0f / 255.0f, 1};
} // namespace dialog_colors

struct DialogSpec {
    DialogKind Kind;
    std::string_view Title;
    std::string_view Message; // "{}" stands for the squad name (or the whole text)
    Color TitleColor;
    std::optional<std::string_view> Caption; // the ok caption, when applied
    DialogLayout Layout;
    bool SetIsWin = false;
    bool DoubleReward = false; // the video row with the reward figure
    bool FreeCoins = false;    // the video offer is the free-coins one
    bool CoinImage = false;
};

const DialogSpec& DialogSpecFor(DialogKind kind);

// Fills and lays out `box` as the dialog `kind`. `name` fills the squad
// dialogs; `rewardCoins` is the won battle's reward (-1 elsewhere).
void ShowDialog(SystemMessageSkel& box, DialogKind kind, std::string_view name = {},
                std::int32_t rewardCoins = -1);

} // namespace skv
