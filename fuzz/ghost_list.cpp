// Fuzzes the ghost list reader against the reference reading (a whole-document
// parse): nothing may crash, both must accept the same lists with the same
// records and refuse the same ones with the same message (the reader alone
// refuses lists nested beyond its depth), a list read in place must read as
// one read from a copy, and whatever is accepted writes and reads back alike.
#include "hunt/ghost_json.h"
#include "net/protocol_fields.h"

#include "../tests/hunt/support/ghost_list_reference.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = skv::ParseGhostList(text);
    auto reference = skv::test::ReferenceParseGhostList(text);
    auto inPlace = skv::ParseGhostList(skv::GhostListText(text));
    if (parsed.IsError() != inPlace.IsError()) std::abort();
    if (parsed.IsError()) {
        if (parsed.GetError().Message == "the ghost list nests too deeply") return 0;
        if (!reference.IsError()) std::abort();
        if (parsed.GetError().Message != reference.GetError().Message) std::abort();
        return 0;
    }
    if (reference.IsError()) std::abort();
    if (!skv::test::SameRecords(parsed.Value(), reference.Value())) std::abort();
    if (!skv::test::SameRecords(parsed.Value(), inPlace.Value())) std::abort();
    const std::string written = skv::GhostListToJson(parsed.Value());
    auto again = skv::ParseGhostList(written);
    if (again.IsError() || skv::GhostListToJson(again.Value()) != written) std::abort();
    for (const auto& r : parsed.Value())
        if (r.ID) (void)skv::SplitGhostId(*r.ID);
    return 0;
}
