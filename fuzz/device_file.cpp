// Fuzzes the device-file reader: any bytes must decode to a record or an
// error, and what decodes must write and read back to the same record.
#include "model/device_file_codec.h"
#include "model/file_records.h"
#include "model/json.h"
#include "model/profile_records.h"

#include <cstdlib>

namespace {

// The fixed key the seed files were written with.
constexpr skv::storage::SecretKey kKey = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                          12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                                          23, 24, 25, 26, 27, 28, 29, 30, 31, 32};

template <typename T> void Check(std::string_view bytes) {
    auto decoded = skv::devfile::Decode<T>(bytes, &kKey);
    if (decoded.IsError()) return;
    auto encoded = skv::devfile::Encode<T>(decoded.Value(), &kKey);
    if (encoded.IsError()) std::abort();
    auto again = skv::devfile::Decode<T>(encoded.Value(), &kKey);
    if (again.IsError()) std::abort();
    // Compared through JSON so that NaN fields compare equal.
    if (skv::ToJson(decoded.Value()) != skv::ToJson(again.Value())) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Check<skv::SkelvoraGamerProfile>(bytes);
    Check<skv::SkelvoraGroup>(bytes);
    Check<skv::BonusRewards>(bytes);
    Check<skv::LoginLog>(bytes);
    Check<std::vector<skv::OutgoingMessage>>(bytes);
    return 0;
}
