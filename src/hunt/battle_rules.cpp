// The battle's time line rules and the model package's name and address.
#include "hunt/battle_rules.h"

#include "engine/net/percent_encoding.h"

#include <cctype>

namespace skv {

// Works out a battle's time line from ghost level and elapsed seconds, and builds the model
// package's name and address. The functions hold no state; a plan length goes into JoinLate as a
// divisor, so it must not be zero.
float PlanLengthForLevel(std::string_view level) {
    static constexpr float kLengths[] = {30.597013f, 29.710146f, 28.87324f,  28.082191f,
                                         27.333334f, 26.623377f, 25.949366f, 25.308641f};
    // The size test comes first, so an empty level never reaches level[0]; "10" or "08" gets 34.
    if (level.size() == 1 && level[0] >= '1' && level[0] <= '8') return kLengths[level[0] - '1'];
    return 34.0f;
}

LateStart JoinLate(double seconds, float length, bool fighter) {
    const double ratio = seconds / static_cast<double>(length);
    const bool tooLate = fighter ? ratio >= kLateStartLimit : ratio > kLateStartLimit;
    if (tooLate) return {true, 0.0f};
    // On a 34 s plan, 17 s gives 0.5 + 0.034 = 0.534.
    return {false, static_cast<float>(ratio + 2.0 * seconds / 1000.0)};
}

std::string PackageName(std::string_view ghost_id, std::string_view plan) {
    // Without a "_" find returns npos and substr keeps the whole ID.
    const std::string_view character = ghost_id.substr(0, ghost_id.find('_'));
    std::string name;
    name.reserve(character.size() + plan.size() + 1);
    for (char ch : character) name += ch == ' ' ? '_' : ch;
    name += '_';
    name += plan;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return name;
}

std::string PackageUrl(std::string_view container_url, std::string_view package,
                       std::string_view access_query) {
    std::string url(container_url);
    if (!url.empty() && url.back() != '/') url += '/';
    url += PercentEncode(package);
    url += access_query;
    return url;
}

} // namespace skv
