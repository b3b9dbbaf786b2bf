// AES-256-GCM through OpenSSL's EVP interface.
#include "engine/storage/secret_box.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <memory>

namespace skv::storage {

namespace {

// Seals and opens short values as one string, with the nonce in front and the tag at the end. Seal
// draws a random nonce, feeds the associated text and then the plaintext to the cipher, and
// appends the tag; Open takes the pieces apart and returns the text only after the tag has
// matched. Both calls need the same associated text, which is not stored in the result.
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

} // namespace

ErrorOr<std::string> Seal(const SecretKey& key, std::string_view plaintext,
                          std::string_view associated) {
    // A 5-byte plaintext gives 33 bytes: nonce at 0 to 11, ciphertext at 12 to 16, tag at 17 to
    // 32. GCM does not pad, so the sizes are known up front.
    std::string out(kNonceSize + plaintext.size() + kTagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    // A new nonce for each call matters: GCM loses its protection when one nonce is used twice
    // with the same key.
    if (RAND_bytes(nonce, kNonceSize) != 1) return Error::From("no random bytes for a nonce");
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // A null output buffer marks associated text, which must go in before the plaintext; the tag
    // can only be fetched after the final step.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, Bytes(associated),
                          static_cast<int>(associated.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nonce + kNonceSize, &len, Bytes(plaintext),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), nonce + kNonceSize + len, &len) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                            nonce + kNonceSize + plaintext.size()) != 1)
        return Error::From("encryption failed");
    return out;
}

ErrorOr<std::string> Open(const SecretKey& key, std::string_view sealed,
                          std::string_view associated) {
    // Without this check the subtraction below would wrap round. Exactly 28 bytes is the sealed
    // form of an empty text.
    if (sealed.size() < kSealOverhead) return Error::From("sealed value too short");
    const auto* nonce = Bytes(sealed);
    const std::size_t textSize = sealed.size() - kSealOverhead;
    std::string out(textSize, '\0');
    CtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The tag is only read by OpenSSL; the API takes a non-const pointer.
    unsigned char tag[kTagSize];
    std::copy(nonce + kNonceSize + textSize, nonce + kNonceSize + textSize + kTagSize, tag);
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, Bytes(associated),
                          static_cast<int>(associated.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                          nonce + kNonceSize, static_cast<int>(textSize)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) != 1)
        return Error::From("decryption failed");
    int finalLen = 0;
    // This step compares the tag. Until it succeeds, out holds unverified text, so a failure
    // discards it.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len,
                            &finalLen) != 1)
        return Error::From("secret does not match its key");
    return out;
}

ErrorOr<SecretKey> NewSecretKey() {
    SecretKey key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        return Error::From("no random bytes for a key");
    return key;
}

} // namespace skv::storage
