// Triple-DES text cipher over OpenSSL's EVP interface.
#include "net/crypto.h"

#include "engine/base/assert.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstdlib>

namespace skv {

namespace {

// Frees the cipher context when a CtxPtr goes out of scope, so the early error returns in Decrypt
// need no cleanup of their own.
struct CtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxDeleter>;

// Bytes in one DES block: the most that padding can add, and the unit cipher text must come in.
constexpr int kBlock = 8;

// Reverses kAlphabet below: 'A' gives 0, 'a' 26, '0' 52. '=' gives -1 like any foreign character,
// so Base64Decode must deal with padding slots before it calls this.
int DecodeChar(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

// Packs three bytes at a time into 24 bits and emits them as four 6-bit characters, highest bits
// first; one or two bytes left over are padded to a full group. Empty input gives an empty string.
std::string Base64Encode(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    auto byte = [&](size_t at) { return static_cast<unsigned char>(bytes[at]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    size_t rest = bytes.size() - i;
    // One byte fills two characters, the second with four zero bits at its end: 'A' (0x41) becomes
    // "QQ==". Two bytes fill three characters, so "AB" becomes "QUI=".
    if (rest == 1) {
        unsigned v = byte(i) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        unsigned v = (byte(i) << 16) | (byte(i + 1) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Whitespace goes first, so the length check and the padding positions count real characters only.
// Empty text decodes to an empty string, not an error.
ErrorOr<std::string> Base64Decode(std::string_view text) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        if (!IsSpace(c)) clean += c;
    }
    if (clean.size() % 4 != 0) return Error::From("Base64 text length is not a multiple of 4");
    size_t padding = 0;
    if (!clean.empty() && clean.back() == '=') padding = 1;
    // An '=' in the second-last place claims two padding slots whatever follows it; the loop then
    // insists on '=' in both, so "QQ=A" is refused.
    if (clean.size() >= 2 && clean[clean.size() - 2] == '=') padding = 2;
    std::string out;
    out.reserve(clean.size() / 4 * 3);
    for (size_t i = 0; i < clean.size(); i += 4) {
        bool last = i + 4 == clean.size();
        unsigned v = 0;
        for (size_t k = 0; k < 4; ++k) {
            char c = clean[i + k];
            // With padding 2 these are slots 2 and 3 of the last group. An '=' anywhere else
            // reaches DecodeChar and fails there.
            bool padSlot = last && k >= 4 - padding;
            if (padSlot) {
                if (c != '=') return Error::From("Base64 padding is misplaced");
                v <<= 6;
                continue;
            }
            int d = DecodeChar(c);
            if (d < 0) return Error::From("Base64 text holds a character outside the alphabet");
            v = (v << 6) | static_cast<unsigned>(d);
        }
        // The last group yields 3 - padding bytes: "QQ==" makes v 0x410000, and only its top byte
        // 'A' is kept.
        out += static_cast<char>((v >> 16) & 0xff);
        if (!last || padding < 2) out += static_cast<char>((v >> 8) & 0xff);
        if (!last || padding < 1) out += static_cast<char>(v & 0xff);
    }
    return out;
}

void Crypto::CipherDeleter::operator()(void* cipher) const {
    EVP_CIPHER_free(static_cast<EVP_CIPHER*>(cipher));
}

ErrorOr<Crypto> Crypto::Create(std::string_view key) {
    if (key.size() != kKeyLength) {
        return Error::From("the cipher key must be exactly 16 characters, it has " +
                           std::to_string(key.size()));
    }
    // Bytes above 0x7f are refused whether char is signed (they are negative, so below 0x20) or
    // unsigned (they exceed 0x7e).
    for (char c : key) {
        if (c < 0x20 || c > 0x7e) {
            return Error::From("the cipher key must hold printable ASCII characters only");
        }
    }
    Crypto crypto;
    crypto.cipher_.reset(EVP_CIPHER_fetch(nullptr, "DES-EDE-ECB", nullptr));
    if (!crypto.cipher_) return Error::From("OpenSSL offers no DES-EDE-ECB cipher");
    for (size_t i = 0; i < kKeyLength; ++i) crypto.key_[i] = static_cast<unsigned char>(key[i]);
    return crypto;
}

// Moving a Crypto copies the key array, so a moved-from object still holds the key until this
// runs. OPENSSL_cleanse is used because a plain memset before destruction may be optimized away.
Crypto::~Crypto() { OPENSSL_cleanse(key_.data(), key_.size()); }

// The size bound keeps the cast to int below in range. Failure aborts instead of returning an
// error, so callers have no error to handle.
std::string Crypto::Encrypt(std::string_view plainText) const {
    SKV_ASSERT(cipher_, "Encrypt on a moved-from Crypto");
    SKV_ASSERT(plainText.size() < (1u << 30), "text too long to encrypt");
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    auto* cipher = static_cast<const EVP_CIPHER*>(cipher_.get());
    // Padding always adds 1 to 8 bytes, hence the spare block: 5 bytes encrypt to 8, 8 bytes to
    // 16, and empty text to 8.
    std::string out(plainText.size() + kBlock, '\0');
    int written = 0;
    int final = 0;
    bool ok = ctx && EVP_EncryptInit_ex2(ctx.get(), cipher, key_.data(), nullptr, nullptr) == 1 &&
              EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                                reinterpret_cast<const unsigned char*>(plainText.data()),
                                static_cast<int>(plainText.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written,
                                  &final) == 1;
    // Encryption with a valid key cannot fail short of memory exhaustion.
    if (!ok) std::abort();
    out.resize(static_cast<size_t>(written + final));
    return Base64Encode(out);
}

// Undoes Encrypt in reverse order, Base64 first and then the cipher. Unlike Encrypt it reports
// failures as errors, since its input comes from outside.
ErrorOr<std::string> Crypto::Decrypt(std::string_view cipherText) const {
    SKV_ASSERT(cipher_, "Decrypt on a moved-from Crypto");
    if (cipherText.size() >= (1u << 30)) return Error::From("cipher text too long");
    SKV_TRY_ASSIGN(std::string bytes, Base64Decode(cipherText));
    // Padding makes even an empty text one block long, so empty cipher text cannot come from
    // Encrypt.
    if (bytes.empty() || bytes.size() % kBlock != 0) {
        return Error::From("cipher text is not a whole number of 8-byte blocks");
    }
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return Error::From("out of memory for a cipher context");
    auto* cipher = static_cast<const EVP_CIPHER*>(cipher_.get());
    std::string out(bytes.size() + kBlock, '\0');
    int written = 0;
    int final = 0;
    if (EVP_DecryptInit_ex2(ctx.get(), cipher, key_.data(), nullptr, nullptr) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size())) != 1) {
        return Error::From("decryption failed");
    }
    // Update holds back the last block until its padding can be checked here. For a 13-byte text
    // (16 bytes encrypted) written is 8 and final 5, and the resize below cuts the buffer to 13.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + written,
                            &final) != 1) {
        return Error::From("cipher text has bad padding");
    }
    out.resize(static_cast<size_t>(written + final));
    return out;
}

} // namespace skv
