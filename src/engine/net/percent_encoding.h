// Percent-encoding of a URL part (RFC 3986): everything but the unreserved
// characters becomes %XX, so outside text never changes what a URL does.
#pragma once

#include <string>
#include <string_view>

namespace skv {

std::string PercentEncode(std::string_view text);

} // namespace skv
