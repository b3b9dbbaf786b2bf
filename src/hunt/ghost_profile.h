// The tables of a ghost's profile: coins by level and the difficulty bars.
#pragma once

#include "engine/ui/widgets.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace skv {

// Coins for capturing a ghost of this level ("1" ... "8"); none outside the table.
std::optional<std::int32_t> RewardCoinsForLevel(std::string_view level);

struct DifficultyLook {
    int BarsLit = 0; // of the eight bars
    Color Tint;
};
// The look of a difficulty code ("N1" ... "VD2"); none for any other code.
std::optional<DifficultyLook> DifficultyFor(std::string_view code);

inline constexpr int kDifficultyBars = 8;
inline constexpr std::string_view kNormalDifficulty = "NORMAL";

} // namespace skv
