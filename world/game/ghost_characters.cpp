// The character table's look-ups.
#include "world/game/ghost_characters.h"

#include <charconv>

namespace skv::world {

// The bad table is searched first, so a name present in both yields the bad entry; the match is
// exact, case included.
std::optional<GhostCharacter> FindCharacter(std::string_view name) {
    for (const GhostCharacter& c : kBadCharacters)
        if (c.Name == name) return c;
    for (const GhostCharacter& c : kGoodCharacters)
        if (c.Name == name) return c;
    return std::nullopt;
}

// Higher levels give shorter plans: level 1 gives 2050 / 67, about 30.6 s, level 8 gives 2050 /
// 81, about 25.3 s.
double PlanLengthSeconds(int level) {
    if (level < 1 || level > 8) return 34.0;
    return 2050.0 / (65.0 + 2.0 * level);
}

double PlanLengthSeconds(std::string_view level) {
    if (level.size() != 1 || level[0] < '1' || level[0] > '8') return 34.0;
    return PlanLengthSeconds(level[0] - '0');
}

std::optional<GhostIdFields> ReadGhostId(std::string_view id) {
    GhostIdFields out;
    size_t field = 0, begin = 0;
    // Runs one step past the end so that the last field, with no underscore after it, is also
    // closed.
    for (size_t i = 0; i <= id.size(); ++i) {
        if (i < id.size() && id[i] != '_') continue;
        const std::string_view part = id.substr(begin, i - begin);
        if (field == 0) out.Character = part;
        if (field == 4) out.Level = part;
        if (field == 5) {
            int power = 0;
            const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), power);
            // Refuses empty, overflowing, zero or negative power, and trailing characters: "12x"
            // stops at the x.
            if (ec != std::errc() || end != part.data() + part.size() || power <= 0)
                return std::nullopt;
            out.Power = power;
        }
        ++field;
        begin = i + 1;
    }
    // Fields past the sixth are ignored.
    if (field < 6) return std::nullopt;
    return out;
}

// "Ab C" with "D1" becomes "ab_c_d1".
std::string PackageName(std::string_view character, std::string_view plan) {
    std::string name;
    name.reserve(character.size() + plan.size() + 1);
    const auto add = [&](std::string_view part) {
        for (char c : part) {
            if (c == ' ') c = '_';
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            name += c;
        }
    };
    add(character);
    name += '_';
    add(plan);
    return name;
}

} // namespace skv::world
