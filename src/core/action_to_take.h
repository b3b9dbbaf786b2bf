// One unit of main-thread work queued by a worker (or a squad button): a name
// and its parameters. A new record has every string absent and both numbers 0.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace skv {

struct ActionToTake {
    std::optional<std::string> ActionName;
    std::optional<std::string> Parameter;
    std::optional<std::string> Parameter1;
    std::optional<std::string> Paramater2;
    float Parameter3 = 0.0f;
    std::optional<std::string> Parameter4;
    int32_t Int_Parm = 0;
    float Float_Parm = 0.0f;
};

} // namespace skv
