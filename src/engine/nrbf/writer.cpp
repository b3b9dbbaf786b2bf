// MS-NRBF writer for the float-array payload.
#include "engine/nrbf/writer.h"

#include <bit>

namespace skv::nrbf {

// Writes a 17-byte header, a 10-byte array head whose object id 1 matches the root id, the raw
// samples and a one-byte end marker: 28 bytes plus the samples.
std::vector<uint8_t> WriteFloatArray(std::span<const float> samples) {
    static_assert(std::endian::native == std::endian::little, "the format is little-endian");
    Writer out;
    out.Reserve(28 + samples.size_bytes());
    out.Header(1);
    out.U8(15); // ArraySinglePrimitive
    out.I32(1);
    out.I32(static_cast<int32_t>(samples.size()));
    out.U8(11); // Single
    out.Raw(samples.data(), samples.size_bytes());
    out.U8(11); // MessageEnd
    return out.Take();
}

} // namespace skv::nrbf
