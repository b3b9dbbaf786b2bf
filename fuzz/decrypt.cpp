// Fuzzes Crypto::Decrypt with arbitrary text; whatever decrypts must encrypt
// to Base64 of the same length (whitespace dropped) and decrypt back again.
// Non-canonical final characters are accepted, as .NET decoders accept them.
#include "net/crypto.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const skv::Crypto crypto = skv::Crypto::Create("fuzz-key-1234567").Value();
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto plain = crypto.Decrypt(text);
    if (plain.IsError()) return 0;
    std::string compact;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact += c;
    }
    std::string again = crypto.Encrypt(*plain);
    if (again.size() != compact.size()) __builtin_trap();
    auto back = crypto.Decrypt(again);
    if (back.IsError() || *back != *plain) __builtin_trap();
    return 0;
}
