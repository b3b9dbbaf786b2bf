// Fuzzes Crypto::Decrypt with arbitrary text; whatever decrypts must
// encrypt back to the same Base64 once whitespace is dropped.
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
    if (crypto.Encrypt(*plain) != compact) __builtin_trap();
    return 0;
}
