// The call-sign rules the client's registration form and the world's
// registration both apply, and the one lower-casing of call signs both sides
// use, so a name is the same account however its letters are cased.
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

// Lower-cased with the full Unicode mappings (no locale's special cases) and
// composed (NFC), so "ÉMILE", "Émile" and "émile" are one name. Text that is
// not valid UTF-8 has only its ASCII letters lower-cased.
std::string LowerCased(std::string_view text);

} // namespace skv
