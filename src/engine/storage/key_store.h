// The secure key store: where the key that encrypts secrets at rest lives.
// The desktop's Secret Service when one answers, otherwise a key file that
// only the user can read.
#pragma once

#include "engine/base/error.h"
#include "engine/storage/secret_box.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace skv::storage {

class KeyStore {
public:
    virtual ~KeyStore() = default;
    // The stored key, or none when no key has been made yet (creates nothing).
    virtual ErrorOr<std::optional<SecretKey>> LoadKey() = 0;
    // The stored key, created (and stored) on first use.
    virtual ErrorOr<SecretKey> LoadOrCreateKey() = 0;
    virtual std::string_view Name() const = 0;
};

// A 32-byte key in a file with mode 0600; a looser mode is tightened.
class FileKeyStore final : public KeyStore {
public:
    explicit FileKeyStore(std::filesystem::path path) : path_(std::move(path)) {}
    ErrorOr<std::optional<SecretKey>> LoadKey() override;
    ErrorOr<SecretKey> LoadOrCreateKey() override;
    std::string_view Name() const override { return "key file"; }
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The key as a password item of the Secret Service, reached through libsecret
// loaded at run time. Unavailable() tells whether it can be used at all.
class SecretServiceKeyStore final : public KeyStore {
public:
    SecretServiceKeyStore();
    ~SecretServiceKeyStore() override;
    // The library loaded and a session bus is configured.
    bool Available() const { return api_ != nullptr; }
    ErrorOr<std::optional<SecretKey>> LoadKey() override;
    ErrorOr<SecretKey> LoadOrCreateKey() override;
    std::string_view Name() const override { return "Secret Service"; }

    struct Api;

private:
    Api* api_ = nullptr;
};

enum class PreferSecretService { Yes, No };

// The Secret Service when it answers (tried once here), otherwise the key file
// "device.key" in `dataDir`.
std::unique_ptr<KeyStore> CreateKeyStore(const std::filesystem::path& dataDir,
                                         PreferSecretService prefer = PreferSecretService::Yes);

} // namespace skv::storage
