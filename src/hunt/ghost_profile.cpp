// The profile tables.
#include "hunt/ghost_profile.h"

#include <array>
#include <utility>

namespace skv {

namespace {

// Answers two lookups from constant tables: the coins for a level, and the bars and tint for a
// difficulty code. Both compare the text exactly, so "01" or "n1" finds nothing and gives an empty
// optional. Bait_Track_BattlScene turns that into a reward of 0 or the NORMAL difficulty.
constexpr std::array<std::pair<std::string_view, std::int32_t>, 8> kRewards = {{
    {"1", 500},
    {"2", 750},
    {"3", 1000},
    {"4", 1250},
    {"5", 1500},
    {"6", 1750},
    {"7", 2000},
    {"8", 3000}, // not the 2250 the steps below would give
}};

// Channels go in as 0 to 255 and come out as 0 to 1, so 102 becomes 0.4; alpha is fixed at 1.
constexpr Color Rgb(int r, int g, int b) { return Color{r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}; }

struct DifficultyRow {
    std::string_view Code;
    DifficultyLook Look;
};
constexpr std::array<DifficultyRow, 8> kDifficulties = {{
    {"N1", {1, Rgb(86, 250, 0)}},
    {"N2", {2, Rgb(86, 250, 0)}},
    {"M1", {3, Rgb(255, 233, 2)}},
    {"M2", {4, Rgb(255, 233, 2)}},
    {"D1", {5, Rgb(255, 102, 0)}},
    {"D2", {6, Rgb(255, 102, 0)}},
    {"VD1", {7, Rgb(255, 0, 0)}},
    {"VD2", {8, Rgb(255, 0, 0)}},
}};

} // namespace

std::optional<std::int32_t> RewardCoinsForLevel(std::string_view level) {
    for (const auto& [name, coins] : kRewards)
        if (name == level) return coins;
    return std::nullopt;
}

std::optional<DifficultyLook> DifficultyFor(std::string_view code) {
    for (const DifficultyRow& row : kDifficulties)
        if (row.Code == code) return row.Look;
    return std::nullopt;
}

} // namespace skv
