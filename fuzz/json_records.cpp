// Fuzzes JSON record parsing and the date-time texts: nothing may crash, and
// whatever parses must write and parse back to the same text.
#include "model/backend_records.h"
#include "model/file_records.h"
#include "model/json.h"

#include <cstdlib>

namespace {

// Text that does not parse as T ends the check quietly. Otherwise the record is written in each
// style, read back and written again, and the two written texts must match. The input itself is
// not compared, since its spacing may differ from what the writer produces.
template <typename T> void Check(std::string_view text) {
    auto parsed = skv::FromJson<T>(text);
    if (parsed.IsError()) return;
    for (auto style : {skv::JsonStyle::Compact, skv::JsonStyle::Indented}) {
        const std::string written = skv::ToJson(parsed.Value(), style);
        auto again = skv::FromJson<T>(written);
        if (again.IsError()) std::abort();
        if (skv::ToJson(again.Value(), style) != written) std::abort();
    }
}

// Each date form is tried on its own, so text that one reader refuses can still be checked by the
// other.
void CheckDates(std::string_view text) {
    if (auto iso = skv::ParseIso8601(text); !iso.IsError()) {
        auto back = skv::ParseIso8601(skv::ToIso8601(iso.Value()));
        if (back.IsError() || !(back.Value() == iso.Value())) std::abort();
    }
    if (auto us = skv::ParseUsGeneralText(text); !us.IsError()) {
        // The text form shows whole seconds only.
        skv::DateTime whole = us.Value();
        // Drops the part below a second, so 12:00:05.25 is expected back as 12:00:05.
        whole.Ticks -= whole.TicksOfSecond();
        auto back = skv::ParseUsGeneralText(skv::ToUsGeneralText(us.Value()));
        if (back.IsError() || !(back.Value() == whole)) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Check<skv::SkelvoraGamerProfile>(text);
    Check<std::optional<skv::SkelvoraGroup>>(text);
    Check<std::vector<skv::Bait>>(text);
    Check<std::vector<skv::LeaderBoard>>(text);
    Check<skv::AddBaits>(text);
    Check<skv::AddNewOutgoingMsg>(text);
    Check<skv::IncomingToRemove>(text);
    Check<skv::BonusRewards>(text);
    // Texts of 64 bytes or more skip the date readers; 63 is the longest they get.
    if (size < 64) CheckDates(text);
    return 0;
}
