// The registration form's field rules: the call-sign checks in their order
// and the lower-casing of call signs (shared with the world, model/call_sign.h),
// and the e-mail pattern.
#pragma once

#include "model/call_sign.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace skv {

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
