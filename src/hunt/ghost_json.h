// JSON mapping of the ghost feed's records: a payload is an array of
// JsonLocations objects whose keys are the field names.
#pragma once

#include "engine/base/error.h"
#include "net/json_locations.h"

#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace skv {

// Fails on anything but an array of objects with the right field types (a
// number may also be "NaN", "Infinity" or "-Infinity", as the record mapping
// writes one that is not finite); absent or null fields keep their defaults,
// a repeated key counts once (the last). Nothing of a refused list is returned. A list nested
// deeper than kGhostListMaxNesting is refused too. The text is read where it lies when its buffer
// holds kGhostListPadding spare bytes past the end (the feed handlers' texts do:
// net/protocol_fields.h), otherwise from a copy.
ErrorOr<std::vector<JsonLocations>> ParseGhostList(std::string_view text);
// The same for a string, whose spare capacity counts as padding. (A template
// so that a literal still picks the string_view form.)
template <typename S>
requires std::same_as<S, std::string> ErrorOr<std::vector<JsonLocations>>
ParseGhostList(const S& text);

inline constexpr int kGhostListMaxNesting = 1024;

// The world's text of a list: the record mapping's (model/json.h).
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

// --- implementation ---
ErrorOr<std::vector<JsonLocations>> ParseGhostListReadable(std::string_view text, size_t readable);
template <typename S>
requires std::same_as<S, std::string> ErrorOr<std::vector<JsonLocations>>
ParseGhostList(const S& text) {
    return ParseGhostListReadable(text, text.capacity());
}

} // namespace skv
