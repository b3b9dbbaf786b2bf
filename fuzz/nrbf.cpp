// Fuzzes the MS-NRBF reader and both payload helpers with arbitrary bytes.
#include "engine/nrbf/reader.h"
#include "net/peer_list.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    auto graph = skv::nrbf::Read(bytes);
    if (!graph.IsError()) {
        // Every reference the reader let through must resolve.
        for (const auto& [id, object] : graph->Objects) {
            for (const auto& value : object.Values) {
                if (value.Kind == skv::nrbf::ValueKind::Reference && !graph->Resolve(value))
                    __builtin_trap();
            }
        }
    }
    (void)skv::nrbf::ReadPeerList(bytes);
    (void)skv::nrbf::ReadFloatArray(bytes);
    return 0;
}
