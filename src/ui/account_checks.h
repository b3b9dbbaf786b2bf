// The registration form's field rules: the call-sign checks in their order
// and the lower-casing of call signs (shared with the world, model/call_sign.h),
// the e-mail pattern; and the texts both account forms show when the world
// cannot be reached or the profile not saved.
#pragma once

#include "model/call_sign.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace skv {

// What the forms tell the player when a backend call got no answer at all
// (nothing listening, a timeout, a bad certificate, no address configured):
// the address that did not answer, or how to configure one. The forms' own
// refusal texts stay for answers the backend gave.
std::string NoAnswerText(std::string_view baseUrl);

// A new profile that could not be stored on the device: the player plays on,
// but must know the next start will ask again.
std::string ProfileNotSavedText(std::string_view dataDir, std::string_view why);

// scheme://host[:port] of a URL, without user info, path, query or fragment.
std::string UrlOrigin(std::string_view url);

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
