// Field access and number texts of the game-server protocol.
#include "net/protocol_fields.h"

#include <charconv>
#include <optional>

namespace skv {

// The fields are views into the given text, which must outlive this object. There is always at
// least one field: an empty text gives one empty field, and "a::b" gives three, the middle one
// empty.
MessageFields::MessageFields(std::string_view text) {
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            fields_.push_back(text.substr(start));
            return;
        }
        fields_.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
}

// The typed readers below all come through here, so a missing field raises the same error
// whichever type was asked for.
std::string_view MessageFields::At(size_t index) const {
    if (index >= fields_.size())
        throw ProtocolError("field " + std::to_string(index) + " is missing");
    return fields_[index];
}

float MessageFields::Float(size_t index) const {
    const std::string_view text = At(index);
    float value = 0.0f;
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // std::from_chars takes no leading plus sign, so it is skipped by hand.
    if (!text.empty() && *begin == '+') ++begin;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole field must be consumed, so "0.75x" and " 1" both fail. The texts "inf" and "nan"
    // do parse; a caller that needs a finite number must test for it.
    if (text.empty() || ec != std::errc() || ptr != end)
        throw ProtocolError("field " + std::to_string(index) + " is not a number");
    return value;
}

int MessageFields::Int(size_t index) const {
    const std::string_view text = At(index);
    int value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value outside the int range, such as 2147483648, sets ec and is refused, not clipped. A
    // leading plus is refused here too.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size())
        throw ProtocolError("field " + std::to_string(index) + " is not an integer");
    return value;
}

DateTime MessageFields::WireDateTime(size_t index) const {
    const std::string_view text = At(index);
    // The pair takes two fields, so a message that ends after the text throws for the missing
    // index + 1 before the date is parsed.
    const int milliseconds = Int(index + 1);
    auto parsed = GetDateTimeFromString(text, milliseconds);
    if (parsed.IsError())
        throw ProtocolError("field " + std::to_string(index) +
                            " is not a date-time: " + parsed.GetError().Message);
    return parsed.Value();
}

std::string NumberText(double value) {
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
}

// The shortest form may use an exponent: 100000 is written as "1e+05", which MessageFields::Float
// accepts.
std::string FloatText(float value) {
    char buffer[64];
    const auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
}

// Trailing zeros are dropped, so 0.5 stays "0.5". Fifteen digits don't always read back to the
// same double.
std::string NumberTextG15(double value) {
    char buffer[64];
    const auto [ptr, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    return ec == std::errc() ? std::string(buffer, ptr) : std::string("0");
}

// The result is a view into the message. "GSS##" gives an empty list, which differs from no value
// at all.
std::optional<std::string_view> GhostListOf(std::string_view message) {
    const size_t first = message.find('#');
    if (first == std::string_view::npos) return std::nullopt;
    const size_t second = message.find('#', first + 1);
    if (second == std::string_view::npos) return message.substr(first + 1);
    return message.substr(first + 1, second - first - 1);
}

// No colon is put between head and the first field, so head must bring its own: "X:" with "a" and
// "b" gives "X:a:b".
std::string JoinFields(std::string_view head, std::initializer_list<std::string_view> fields) {
    size_t size = head.size();
    for (std::string_view f : fields) size += f.size() + 1;
    std::string text;
    text.reserve(size);
    text += head;
    bool first = true;
    for (std::string_view f : fields) {
        if (!first) text += ':';
        text += f;
        first = false;
    }
    return text;
}

std::string GhostListText(std::string_view list) {
    std::string text;
    // The room is reserved before the text is assigned, so the assignment fits without a new
    // allocation and the spare bytes remain. A copy of the string need not keep them.
    text.reserve(list.size() + kGhostListPadding);
    text.assign(list);
    return text;
}

} // namespace skv
