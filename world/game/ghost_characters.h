// The world's ghost characters and the animation plans their battles follow.
// One table, read by the ghost world (names), the tracking (plans), the
// referee (plan lengths) and the model-package host (looks and lengths).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skv::world {

struct GhostCharacter {
    std::string_view Name;
    // The level its model package's animation is made for (the ghosts of a
    // character come in every level; their IDs carry their own).
    int Level = 1;
    uint32_t Colour = 0xffffff; // 0xRRGGBB of its body
};

// The order is the draw order of the seeded world: never reorder.
inline constexpr std::array<GhostCharacter, 8> kBadCharacters = {{
    {"Momo", 1, 0xd9d2ff},
    {"Grell", 7, 0x9be37a},
    {"Wisp", 7, 0x8fd8ff},
    {"Banshee", 4, 0xf0f0f0},
    {"Ghoul", 5, 0xb89a6a},
    {"Nix", 2, 0x6f7cff},
    {"Shade", 6, 0x7d6b8f},
    {"Yurei", 8, 0xffb3c7},
}};
inline constexpr std::array<GhostCharacter, 2> kGoodCharacters = {{
    {"GoodLumi", 3, 0xfff4a3},
    {"GoodFaye", 3, 0xa8ffe0},
}};

// The character of this name (as written in a ghost ID), if the world has it.
std::optional<GhostCharacter> FindCharacter(std::string_view name);

// The plans the model packages carry; the server picks one per ghost.
inline constexpr std::array<std::string_view, 6> kAnimationPlans = {
    "BGR", "BGR_Mirror", "GRB", "GRB_Mirror", "RBG", "RBG_Mirror"};

// Seconds a plan lasts for a level "1".."8" (2050 / (65 + 2 level)); 34 for any other.
double PlanLengthSeconds(std::string_view level);
double PlanLengthSeconds(int level);

// A ghost ID's fields: character (0), level (4) and power (5); none when
// the ID is too short or its power is not a whole number above 0.
struct GhostIdFields {
    std::string Character;
    std::string Level;
    int Power = 0;
};
std::optional<GhostIdFields> ReadGhostId(std::string_view id);

// The package of a character and plan: spaces to "_", "_" + plan, lower case.
std::string PackageName(std::string_view character, std::string_view plan);

} // namespace skv::world
