// One ghost position record of the feed; a feed payload is a list of them.
#pragma once

#include <optional>
#include <string>

namespace skv {

struct JsonLocations {
    std::optional<std::string> ID;
    std::optional<std::string> Name;
    double Lt = 0.0;
    double Ln = 0.0;
    double DLn = 0.0;
    double DLt = 0.0;
    std::optional<std::string> ST;
    std::optional<std::string> GR;
};

} // namespace skv
