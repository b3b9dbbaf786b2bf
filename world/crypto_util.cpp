// OpenSSL-backed helpers: RAND_bytes, PKCS5_PBKDF2_HMAC, HMAC, CRYPTO_memcmp.
#include "world/crypto_util.h"

#include "engine/base/assert.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <charconv>
#include <vector>

namespace skv::world {

namespace {

// Makes random text and ids, password hashes and digests on top of OpenSSL. Random values come
// through one byte helper, and hashing and verifying share one PBKDF2 helper, so both derive the
// hash in the same way. A stored hash carries its own salt and iteration count, so checking it
// needs only the password and that text. A failing generator, PBKDF2 or HMAC call trips an
// assertion, while malformed stored text just makes the check return false.
constexpr size_t kSaltBytes = 16;
// The output size of SHA-256; VerifyPassword refuses a stored hash of another length.
constexpr size_t kHashBytes = 32;
// Caps the work of one hash. VerifyPassword reads the count from stored text, so without a cap a
// single bad row could keep a thread busy for very long.
constexpr int kMaxIterations = 10'000'000;

std::vector<unsigned char> RandomBytes(size_t count) {
    std::vector<unsigned char> bytes(count);
    SKV_ASSERT(RAND_bytes(bytes.data(), static_cast<int>(count)) == 1,
               "OpenSSL random generator failed");
    return bytes;
}

// The high half of each byte comes first: 0x2F becomes "2f".
std::string ToHex(const unsigned char* data, size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        hex.push_back(kDigits[data[i] >> 4]);
        hex.push_back(kDigits[data[i] & 0xF]);
    }
    return hex;
}

// Empty text succeeds with no bytes. On failure `out` may hold the pairs read so far, so use it
// only after true.
bool FromHex(std::string_view hex, std::vector<unsigned char>& out) {
    if (hex.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, value, 16);
        // The end check catches a pair that is only half hex: "1g" parses as 1 without an error
        // but stops one character early.
        if (ec != std::errc() || end != hex.data() + i + 2) return false;
        out.push_back(static_cast<unsigned char>(value));
    }
    return true;
}

std::vector<unsigned char> Pbkdf2(std::string_view password, const std::vector<unsigned char>& salt,
                                  int iterations) {
    std::vector<unsigned char> hash(kHashBytes);
    SKV_ASSERT(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                                 static_cast<int>(salt.size()), iterations, EVP_sha256(),
                                 static_cast<int>(hash.size()), hash.data()) == 1,
               "PBKDF2 failed");
    return hash;
}

} // namespace

std::string RandomHex(size_t bytes) {
    const auto random = RandomBytes(bytes);
    return ToHex(random.data(), random.size());
}

std::string RandomAlphanumeric(size_t length) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    text.reserve(length);
    // Dropped bytes can leave a batch short, so batches are drawn until the text is full. A length
    // of 0 draws nothing.
    while (text.size() < length) {
        for (unsigned char byte : RandomBytes(length)) {
            // 248 = 4 * 62: drop the tail so every character is equally likely.
            if (byte >= 248) continue;
            // Byte 100 gives index 38, which is 'm'.
            text.push_back(kAlphabet[byte % kAlphabet.size()]);
            if (text.size() == length) break;
        }
    }
    return text;
}

std::string HashPassword(std::string_view password, int iterations) {
    // A bad count here is a caller's mistake and asserts; the same bad count in stored text makes
    // VerifyPassword return false.
    SKV_ASSERT(iterations > 0 && iterations <= kMaxIterations, "bad PBKDF2 iteration count");
    const auto salt = RandomBytes(kSaltBytes);
    const auto hash = Pbkdf2(password, salt, iterations);
    // Neither decimal digits nor hex contain '$', so VerifyPassword can split the parts again
    // without escaping.
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + ToHex(salt.data(), salt.size()) +
           "$" + ToHex(hash.data(), hash.size());
}

bool VerifyPassword(std::string_view password, std::string_view stored) {
    constexpr std::string_view kScheme = "pbkdf2-sha256$";
    if (!stored.starts_with(kScheme)) return false;
    stored.remove_prefix(kScheme.size());
    // Positions count from after the scheme. For "1000$", 32 salt digits and another '$', the
    // separators are at 4 and 37.
    const auto firstSep = stored.find('$');
    if (firstSep == std::string_view::npos) return false;
    const auto secondSep = stored.find('$', firstSep + 1);
    if (secondSep == std::string_view::npos) return false;

    int iterations = 0;
    const auto iterText = stored.substr(0, firstSep);
    const auto [end, ec] =
        std::from_chars(iterText.data(), iterText.data() + iterText.size(), iterations);
    // The whole field must be a number: "1000x" and an empty field are both refused.
    if (ec != std::errc() || end != iterText.data() + iterText.size()) return false;
    if (iterations <= 0 || iterations > kMaxIterations) return false;

    std::vector<unsigned char> salt;
    std::vector<unsigned char> expected;
    if (!FromHex(stored.substr(firstSep + 1, secondSep - firstSep - 1), salt)) return false;
    // The length must be right before the comparison below, which reads kHashBytes from both
    // buffers.
    if (!FromHex(stored.substr(secondSep + 1), expected) || expected.size() != kHashBytes)
        return false;
    const auto actual = Pbkdf2(password, salt, iterations);
    return CRYPTO_memcmp(actual.data(), expected.data(), kHashBytes) == 0;
}

std::string HmacBytes(std::string_view hexKey, std::string_view message) {
    std::vector<unsigned char> key;
    SKV_ASSERT(FromHex(hexKey, key) && !key.empty(), "HMAC key is not hex");
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macSize = 0;
    SKV_ASSERT(HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
                    reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac,
                    &macSize) != nullptr,
               "HMAC failed");
    // The size is passed along because raw MAC bytes may include zeros, which would cut a C string
    // short.
    return std::string(reinterpret_cast<const char*>(mac), macSize);
}

std::string HmacHex(std::string_view hexKey, std::string_view message) {
    const std::string mac = HmacBytes(hexKey, message);
    return ToHex(reinterpret_cast<const unsigned char*>(mac.data()), mac.size());
}

bool SecureEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Two empty texts are equal without a call, so a null pointer from an empty view never reaches
    // OpenSSL.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Sha256Hex(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return ToHex(digest, sizeof digest);
}

std::int32_t RandomId() {
    for (;;) {
        const auto bytes = RandomBytes(4);
        // The mask clears the top bit so the value fits a positive int32: four 0xFF bytes give
        // 2147483647. Bytes 80 00 00 00 become 0, which is drawn again.
        const uint32_t value = (uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
                                uint32_t(bytes[2]) << 8 | bytes[3]) &
                               0x7FFFFFFFu;
        if (value != 0) return static_cast<std::int32_t>(value);
    }
}

} // namespace skv::world
