// Fuzzes the world's reader of the plain credentials line: whatever it takes
// has its three account fields, no field holds ":", and a position it keeps
// is a finite float whose text reads back to the same float.
#include "net/protocol_fields.h"
#include "net/server_messages.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto line = skv::server::ParseCredentialsLine(text);
    if (line.IsError()) return 0;
    if (line->Name.empty() || line->Password.empty() || line->NSPassword.empty()) __builtin_trap();
    for (const std::string* field : {&line->Name, &line->Password, &line->NSPassword, &line->Role,
                                     &line->DeviceModel, &line->Version, &line->Language})
        if (field->find(':') != std::string::npos) __builtin_trap();
    for (const auto& position : {line->Latitude, line->Longitude}) {
        if (!position) continue;
        if (!std::isfinite(*position)) __builtin_trap();
        if (skv::MessageFields("x:" + skv::FloatText(*position)).Float(1) != *position)
            __builtin_trap();
    }
    return 0;
}
