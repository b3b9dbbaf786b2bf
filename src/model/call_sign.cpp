// Call-sign rules and Unicode lower-casing (ICU).
#include "model/call_sign.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <array>
#include <vector>

namespace skv {

// Judges a call sign against the form's rules and gives the lower-case form of a name.
// CallSignError works on the raw UTF-8 and stops at the first broken rule. LowerCased converts to
// UTF-16, lower-cases, composes and converts back, with Fill sizing the buffers of the first three
// steps. If a step fails, the original text gets the ASCII-only treatment, so no half-processed
// result comes out.
size_t CharacterCount(std::string_view s) {
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped. É is C3 89, so only C3 counts and
    // the result is 1.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

namespace {

// The 34 characters a call sign may not hold, in the order they are tested.
constexpr std::array<std::string_view, 34> kInvalidSymbols = {
    "\\",     "|",      "!", "#",      "$",      "%",      "&", "/", "(", ")", "=", "?",
    "\u00BB", "\u00AB", "@", "\u00A3", "\u00A7", "\u20AC", "{", "}", ".", "-", ";", "'",
    "\"",     "<",      ">", "_",      ",",      "+",      "^", "~", "`", ":"};

std::string AsciiLowerCased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Runs an ICU call that fills a UTF-16 buffer, growing the buffer once when
// it was too small.
template <typename Call> bool Fill(std::vector<UChar>& out, Call call) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = call(out.data(), static_cast<int32_t>(out.size()), &status);
    // On overflow ICU reports the full length needed, so one retry is enough; the extra unit
    // leaves room for the terminating zero.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(static_cast<size_t>(length) + 1);
        status = U_ZERO_ERROR;
        length = call(out.data(), static_cast<int32_t>(out.size()), &status);
    }
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<size_t>(length));
    return true;
}

} // namespace

std::string CallSignError(std::string_view s) {
    if (s.empty()) return "call sign is blank";
    // Tested before the blanks, so " a" is reported as too short.
    if (CharacterCount(s) < 3) return "call sign is less than 3 letters";
    if (s.back() == ' ') return "call sign ends with blank space";
    if (s.front() == ' ') return "call sign starts with blank space";
    // A substring search, since some symbols take several bytes: € is E2 82 AC.
    for (auto symbol : kInvalidSymbols)
        if (s.find(symbol) != std::string_view::npos) return "call sign has invalid symbol";
    return "";
}

std::string LowerCased(std::string_view text) {
    if (text.empty()) return {};
    std::vector<UChar> utf16(text.size() + 1);
    if (!Fill(utf16, [&](UChar* dest, int32_t capacity, UErrorCode* status) {
            int32_t length = 0;
            u_strFromUTF8(dest, capacity, &length, text.data(), static_cast<int32_t>(text.size()),
                          status);
            return length;
        }))
        return AsciiLowerCased(text);
    // Lower-casing can lengthen text: İ becomes i and a combining dot.
    std::vector<UChar> lower(utf16.size() + 8);
    // The root locale: the same answer on every machine, whatever its language.
    if (!Fill(lower, [&](UChar* dest, int32_t capacity, UErrorCode* status) {
            return u_strToLower(dest, capacity, utf16.data(), static_cast<int32_t>(utf16.size()),
                                "", status);
        }))
        return AsciiLowerCased(text);
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    std::vector<UChar> composed(lower.size() + 8);
    if (U_FAILURE(status) || !Fill(composed, [&](UChar* dest, int32_t capacity, UErrorCode* s) {
            return unorm2_normalize(nfc, lower.data(), static_cast<int32_t>(lower.size()), dest,
                                    capacity, s);
        }))
        return AsciiLowerCased(text);
    // A UTF-16 unit needs at most 3 bytes of UTF-8, and a surrogate pair takes 4 for its two
    // units, so this is enough.
    std::string out(composed.size() * 3 + 1, '\0');
    int32_t length = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, composed.data(),
                static_cast<int32_t>(composed.size()), &status);
    if (U_FAILURE(status)) return AsciiLowerCased(text);
    out.resize(static_cast<size_t>(length));
    return out;
}

} // namespace skv
