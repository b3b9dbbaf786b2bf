// Fuzzes the ghost feed's list parsing: nothing may crash, and whatever
// parses must write and parse back to the same records.
#include "hunt/ghost_json.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = skv::ParseGhostList(text);
    if (parsed.IsError()) return 0;
    const std::string written = skv::GhostListToJson(parsed.Value());
    auto again = skv::ParseGhostList(written);
    if (again.IsError() || skv::GhostListToJson(again.Value()) != written) std::abort();
    for (const auto& r : parsed.Value())
        if (r.ID) (void)skv::SplitGhostId(*r.ID);
    return 0;
}
