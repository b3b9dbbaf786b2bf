// Reading one game-server text message: colon-separated fields with
// bounds-checked access. A missing or malformed field throws ProtocolError,
// which the message handler catches at one place and logs with the row name.
#pragma once

#include "model/date_time.h"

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

// Decimal text of numbers the way the client writes them: the shortest text
// that reads back to the same value ("0.1", "250", "51.5074").
std::string NumberText(double value);
std::string NumberText(float value);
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
