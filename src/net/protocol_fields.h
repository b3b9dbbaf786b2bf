// Reading one game-server text message: colon-separated fields with
// bounds-checked access. A missing or malformed field throws ProtocolError,
// which the message handler catches at one place and logs with the row name.
#pragma once

#include "model/date_time.h"

#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace skv {

class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class MessageFields {
public:
    // Splits on ":" (no escaping: a field never holds a colon).
    explicit MessageFields(std::string_view text);

    size_t Count() const { return fields_.size(); }
    // Field `index` (0 is the name); throws when the message is shorter.
    std::string_view At(size_t index) const;
    std::string Text(size_t index) const { return std::string(At(index)); }
    // A decimal float in the C locale form ("0.75", "-1", "3e2").
    float Float(size_t index) const;
    // A decimal 32-bit integer.
    int Int(size_t index) const;
    // The wire date-time pair at `index` (en-US text with "#" for ":") and
    // `index + 1` (milliseconds).
    DateTime WireDateTime(size_t index) const;

private:
    std::vector<std::string_view> fields_;
};

// `head` followed by the fields joined with ":" (no escaping: a field never
// holds ":").
std::string JoinFields(std::string_view head, std::initializer_list<std::string_view> fields);

// A 32-bit float as every wire text writes one: the shortest text that reads
// back to the same float ("25.19", "-0.1278", "250"), never the longer text
// of the float widened to double ("25.190000534057617"). MessageFields::Float
// reads it back exactly.
std::string FloatText(float value);
// A double, the shortest text that reads back to the same double. A float
// must not come here: widened, it would lose its short text.
std::string NumberText(double value);
std::string NumberText(float value) = delete;
// 15 significant digits ("0.199999084472656"), as the feed's box is written.
std::string NumberTextG15(double value);

// The text between the first and the second "#" of a ghost-list message
// ("GSS#[...]#"), or to its end when there is no second "#"; nothing when the
// message holds no "#".
std::optional<std::string_view> GhostListOf(std::string_view message);

// Spare bytes a ghost list's text keeps past its end, so that the list reader
// (hunt/ghost_json.h) reads it where it lies instead of copying it first.
inline constexpr size_t kGhostListPadding = 64;
// The list as a string with that spare room.
std::string GhostListText(std::string_view list);

} // namespace skv
