// The battle's time line rules: the plan length by ghost level and where a
// late-comer joins the animation, or whether the battle is over for them.
#pragma once

#include <string>
#include <string_view>

namespace skv {

// Seconds of a ghost's animation plan: 2050 / (65 + 2 x level) for "1" ...
// "8", 34 for any other level.
float PlanLengthForLevel(std::string_view level);

// Ratios of the plan past which a late-comer no longer joins.
inline constexpr double kLateStartLimit = 0.85;

struct LateStart {
    bool TooLate = false;
    float NormalizedTime = 0.0f; // where the animation starts when not too late
};

// `seconds` after the server's start of a plan `length` seconds long. A
// fighter is too late at the limit, a watcher only past it. The start lies a
// little further on (2 ms per second already gone) to make up for the time
// the scene takes to show.
LateStart JoinLate(double seconds, float length, bool fighter);

// The package name of a ghost's model for a plan: the character (field 0 of
// the ID) with "_" for spaces, "_", the plan; all lower case.
std::string PackageName(std::string_view ghost_id, std::string_view plan);

// The package's address: the container URL, the name percent-encoded, the
// access query string as configured.
std::string PackageUrl(std::string_view container_url, std::string_view package,
                       std::string_view access_query);

} // namespace skv
