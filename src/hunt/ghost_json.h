// JSON mapping of the ghost feed's records: a payload is an array of
// JsonLocations objects whose keys are the field names.
#pragma once

#include "engine/base/error.h"
#include "net/json_locations.h"

#include <string>
#include <string_view>
#include <vector>

namespace skv {

// Fails on anything but an array of objects with the right field types;
// absent or null fields keep their defaults.
ErrorOr<std::vector<JsonLocations>> ParseGhostList(std::string_view text);
std::string GhostListToJson(const std::vector<JsonLocations>& list);

// The "_"-separated fields of a ghost ID: character, (unread), weight,
// difficulty, level, power.
struct GhostIdFields {
    std::string Character;
    std::string Unread;
    int Weight = 0;
    std::string Difficulty;
    std::string Level;
    int Power = 0;
    bool Good = false; // the ID begins with "Good"
};
GhostIdFields SplitGhostId(std::string_view id);

} // namespace skv
