// Small OpenSSL helpers the world uses for secrets: random text, PBKDF2 password
// hashes and keyed tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace skv::world {

// Lower-case hex of `bytes` random bytes from the OpenSSL generator.
std::string RandomHex(size_t bytes);

// `length` random characters from [A-Za-z0-9] (printable ASCII, safe in any file).
std::string RandomAlphanumeric(size_t length);

// A salted PBKDF2-HMAC-SHA256 hash, "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
std::string HashPassword(std::string_view password, int iterations);

// True when `password` matches a hash made by HashPassword; false for any
// malformed stored text. Compares in constant time.
bool VerifyPassword(std::string_view password, std::string_view stored);

// Hex HMAC-SHA256 of `message` under the hex key `hexKey`.
std::string HmacHex(std::string_view hexKey, std::string_view message);

// The same HMAC-SHA256 as its 32 raw bytes.
std::string HmacBytes(std::string_view hexKey, std::string_view message);

// Hex SHA-256 of `text` (for looking up a high-entropy secret without storing it).
std::string Sha256Hex(std::string_view text);

// A random id in 1..2^31-1 (ids handed out must not be guessable).
std::int32_t RandomId();

// Constant-time comparison of two texts (length leaks, content does not).
bool SecureEquals(std::string_view a, std::string_view b);

} // namespace skv::world
