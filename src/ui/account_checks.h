// The registration form's field rules: the call-sign checks in their order,
// the e-mail pattern, and the lower-casing of call signs.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace skv {

// The first rule the call sign breaks, as the form shows it, or "" when it
// passes. Lengths count characters (UTF-8 code points).
std::string CallSignError(std::string_view callSign);

// UTF-8 code points in `s`.
size_t CharacterCount(std::string_view s);

// ASCII letters lower-cased, everything else kept.
std::string LowerCased(std::string_view text);

// Whether the registration e-mail pattern
//   [a-z0-9!#$%&amp;'*+/=?^_`{|}~-]+(?:.[a-z0-9!#$%&amp;'*+/=?^_`{|}~-]+)*@
//   (?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?
// finds a match anywhere in `email` (case-sensitive, unanchored, "." any
// character but a line break). Decided in one pass: the pattern as a
// backtracking regex takes exponential time on long inputs.
bool EmailMatchesPattern(std::string_view email);

// The pattern itself, letter for letter (tests compare against it).
inline constexpr std::string_view kEmailPattern =
    "[a-z0-9!#$%&amp;'*+/=?^_`{|}~-]+(?:.[a-z0-9!#$%&amp;'*+/"
    "=?^_`{|}~-]+)*@(?:[a-z0-9](?:[a-z0-9-]*"
    "[a-z0-9])?.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?";

} // namespace skv
