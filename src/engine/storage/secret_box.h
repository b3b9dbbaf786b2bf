// Authenticated encryption of small secrets at rest (AES-256-GCM). A sealed
// value is nonce (12 bytes) + ciphertext + tag (16 bytes); the associated
// text binds it to where it is stored.
#pragma once

#include "engine/base/error.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace skv::storage {

using SecretKey = std::array<std::uint8_t, 32>;

inline constexpr std::size_t kSealOverhead = 12 + 16;

ErrorOr<std::string> Seal(const SecretKey& key, std::string_view plaintext,
                          std::string_view associated);
// Fails when the key is wrong or the value or its associated text changed.
ErrorOr<std::string> Open(const SecretKey& key, std::string_view sealed,
                          std::string_view associated);

// Cryptographically random bytes.
ErrorOr<SecretKey> NewSecretKey();

} // namespace skv::storage
