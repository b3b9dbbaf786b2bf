// The text cipher shared with the game server: two-key Triple-DES in ECB mode
// with PKCS #7 padding over UTF-8 text, cipher text as padded Base64.
//
// This is weak cryptography (ECB leaks repeated blocks, 3DES is retired). It
// exists only because the game server speaks it; use it for the credentials
// lines and squad chat and nowhere else.
#pragma once

#include "engine/base/error.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace skv {

class Crypto {
public:
    static constexpr size_t kKeyLength = 16;

    // Validates the key (exactly 16 printable ASCII characters) and prepares
    // the cipher. The error names what is wrong but never shows the key.
    static ErrorOr<Crypto> Create(std::string_view key);

    Crypto(Crypto&&) noexcept = default;
    Crypto& operator=(Crypto&&) noexcept = default;
    Crypto(const Crypto&) = delete;
    Crypto& operator=(const Crypto&) = delete;
    ~Crypto();

    // Base64 of the encryption of the text's bytes. Every call is a fresh ECB
    // operation, so equal texts give equal cipher texts. Safe from several
    // threads at once (each call uses its own cipher context).
    std::string Encrypt(std::string_view plainText) const;

    // The text whose encryption is `cipherText`. Bad Base64, a length that is
    // not whole blocks, or wrong padding give an error (never a partial text).
    // Safe from several threads at once.
    ErrorOr<std::string> Decrypt(std::string_view cipherText) const;

private:
    struct CipherDeleter {
        void operator()(void* cipher) const;
    };

    Crypto() = default;

    std::array<unsigned char, kKeyLength> key_{};
    std::unique_ptr<void, CipherDeleter> cipher_; // EVP_CIPHER, fetched once
};

// Standard Base64 with "=" padding (exposed for tests and the fuzz target).
std::string Base64Encode(std::string_view bytes);
// Strict decoding: whitespace is skipped; any other character outside the
// alphabet, a bad length or misplaced padding is an error.
ErrorOr<std::string> Base64Decode(std::string_view text);

} // namespace skv
