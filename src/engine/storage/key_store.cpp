// The key file and the Secret Service backends of the key store.
#include "engine/storage/key_store.h"

#include "engine/base/log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace skv::storage {

namespace {

// Keeps one 32-byte device key, either in a private file or as a hex password in the Secret
// Service, behind the same two calls. CreateKeyStore probes the service once with LoadKey and
// falls back to the file when that gives an error. LoadKey reports a missing key as an empty
// optional, while LoadOrCreateKey makes one with NewSecretKey and returns it only once it is
// stored. Damaged content is an error in both backends and is not replaced by a new key, since
// values sealed with the old key could then no longer be opened.
Error ErrnoError(std::string_view what, const std::filesystem::path& path, int err) {
    return Error::From(std::string(what) + " " + path.string() + ": " + std::strerror(err));
}

// Checks and reads through the open descriptor, so the file inspected is the one read even if the
// path is replaced meanwhile. The caller keeps ownership of fd and closes it.
ErrorOr<SecretKey> ReadKeyFile(const std::filesystem::path& path, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return ErrnoError("cannot inspect", path, errno);
    if (!S_ISREG(st.st_mode)) return Error::From(path.string() + " is not a regular file");
    // 077 masks the group and other bits: mode 0640 leaves 040 and is tightened to 0600, while
    // 0600 or 0400 passes as it is.
    if ((st.st_mode & 077) != 0) {
        SKV_LOG_WARN("key file {} was readable by others; restricting it to the user",
                     path.string());
        if (::fchmod(fd, 0600) != 0) return ErrnoError("cannot restrict", path, errno);
    }
    SecretKey key{};
    std::size_t got = 0;
    while (got < key.size()) {
        const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    char extra;
    // The file must hold exactly the key: 31 bytes stop the loop short, and with 33 the extra read
    // returns 1 instead of the 0 that marks the end of the file.
    if (got != key.size() || ::read(fd, &extra, 1) != 0)
        return Error::From("key file " + path.string() + " is damaged");
    return key;
}

// Writes the high nibble first, in lower case, as FromHex expects: byte 175 becomes "af", and 32
// bytes become 64 characters.
std::string ToHex(const SecretKey& key) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (auto b : key) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Accepts only what ToHex writes, so upper case digits are refused. For "af" the nibbles are 10
// and 15, giving 10 << 4 | 15 = 175. On false, key may already be partly overwritten.
bool FromHex(std::string_view text, SecretKey& key) {
    if (text.size() != key.size() * 2) return false;
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

} // namespace

ErrorOr<std::optional<SecretKey>> FileKeyStore::LoadKey() {
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, which is
    // then reported as an error and not as a missing key.
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return std::optional<SecretKey>{};
        return ErrnoError("cannot open", path_, errno);
    }
    auto key = ReadKeyFile(path_, fd);
    ::close(fd);
    if (key.IsError()) return key.GetError();
    return std::optional<SecretKey>(key.Value());
}

ErrorOr<SecretKey> FileKeyStore::LoadOrCreateKey() {
    // The second pass is for a creator that lost the race: its open then finds the other process's
    // key. If the file has vanished again and a further link also loses, the loop ends in an
    // error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            auto key = ReadKeyFile(path_, fd);
            ::close(fd);
            return key;
        }
        if (errno != ENOENT) return ErrnoError("cannot open", path_, errno);

        // Write the new key to a private temporary file and link it into place,
        // so a reader never sees half a key and two creators agree on one.
        std::error_code ec;
        std::filesystem::create_directories(path_.parent_path(), ec);
        if (ec) return Error::From("cannot create folder for the key file: " + ec.message());
        auto key = NewSecretKey();
        if (key.IsError()) return key;
        std::string tmp = path_.string() + ".tmp-XXXXXX";
        const int tfd = ::mkostemp(tmp.data(), O_CLOEXEC); // mode 0600
        if (tfd < 0) return ErrnoError("cannot create", tmp, errno);
        const bool written =
            ::write(tfd, key->data(), key->size()) == static_cast<ssize_t>(key->size()) &&
            ::fsync(tfd) == 0;
        // Saved at once because close and unlink may change errno.
        const int writeErr = errno;
        ::close(tfd);
        if (!written) {
            ::unlink(tmp.c_str());
            return ErrnoError("cannot write", path_, writeErr);
        }
        // link fails with EEXIST when the target exists, whereas rename would replace another
        // process's key that may already be in use. The temporary name is removed either way; a
        // linked file keeps its content.
        const int linked = ::link(tmp.c_str(), path_.c_str());
        const int linkErr = errno;
        ::unlink(tmp.c_str());
        if (linked == 0) return key;
        if (linkErr != EEXIST) return ErrnoError("cannot store", path_, linkErr);
        // Another process stored its key first: use that one.
    }
    return Error::From("key file " + path_.string() + " keeps changing");
}

// The handful of libsecret/glib entry points we use, bound with dlsym so that
// the program runs (with the key file) where libsecret is not installed.
struct SecretServiceKeyStore::Api {
    // Layout of libsecret's public SecretSchema and GError structs.
    struct SchemaAttribute {
        const char* Name;
        int Type; // SECRET_SCHEMA_ATTRIBUTE_STRING = 0
    };
    struct Schema {
        const char* Name;
        int Flags; // SECRET_SCHEMA_NONE = 0
        SchemaAttribute Attributes[32];
        int Reserved;
        void* Reserved1[7];
    };
    struct GErrorView {
        std::uint32_t Domain;
        int Code;
        char* Message;
    };
    using StoreFn = int (*)(const Schema*, const char*, const char*, const char*, void*,
                            GErrorView**, ...);
    using LookupFn = char* (*)(const Schema*, void*, GErrorView**, ...);
    using FreeFn = void (*)(char*);
    using ErrorFreeFn = void (*)(GErrorView*);

    void* Library = nullptr;
    StoreFn Store = nullptr;
    LookupFn Lookup = nullptr;
    FreeFn FreePassword = nullptr;
    ErrorFreeFn FreeError = nullptr;
    Schema KeySchema{};
};

SecretServiceKeyStore::SecretServiceKeyStore() {
    // Without a session bus libsecret would try to start one; do not.
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !bus[0]) return;
    // Never unloaded: glib keeps worker threads running inside it.
    void* lib = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!lib) return;
    auto api = std::make_unique<Api>();
    api->Library = lib;
    api->Store = reinterpret_cast<Api::StoreFn>(::dlsym(lib, "secret_password_store_sync"));
    api->Lookup = reinterpret_cast<Api::LookupFn>(::dlsym(lib, "secret_password_lookup_sync"));
    api->FreePassword = reinterpret_cast<Api::FreeFn>(::dlsym(lib, "secret_password_free"));
    api->FreeError = reinterpret_cast<Api::ErrorFreeFn>(::dlsym(RTLD_DEFAULT, "g_error_free"));
    if (!api->FreeError)
        api->FreeError = reinterpret_cast<Api::ErrorFreeFn>(::dlsym(lib, "g_error_free"));
    // All four functions are needed; if one is missing, api_ stays null and Available returns
    // false.
    if (!api->Store || !api->Lookup || !api->FreePassword || !api->FreeError) return;
    api->KeySchema.Name = "org.skelvora.DeviceKey";
    api->KeySchema.Attributes[0] = {"purpose", 0};
    api_ = api.release();
}

SecretServiceKeyStore::~SecretServiceKeyStore() { delete api_; }

ErrorOr<std::optional<SecretKey>> SecretServiceKeyStore::LoadKey() {
    if (!api_) return Error::From("Secret Service not available");
    Api::GErrorView* error = nullptr;
    // The attributes are name and value pairs ended by a null char pointer, cast because a
    // variadic call supplies no parameter type. LoadOrCreateKey must store under the same pair for
    // this lookup to find the key.
    char* found = api_->Lookup(&api_->KeySchema, nullptr, &error, "purpose", "device-files",
                               static_cast<char*>(nullptr));
    if (error) {
        std::string message = error->Message ? error->Message : "lookup failed";
        api_->FreeError(error);
        return Error::From("Secret Service: " + message);
    }
    if (!found) return std::optional<SecretKey>{};
    SecretKey key{};
    const bool ok = FromHex(found, key);
    api_->FreePassword(found);
    if (!ok) return Error::From("Secret Service holds a damaged key");
    return std::optional<SecretKey>(key);
}

ErrorOr<SecretKey> SecretServiceKeyStore::LoadOrCreateKey() {
    auto existing = LoadKey();
    if (existing.IsError()) return existing.GetError();
    if (existing->has_value()) return **existing;
    Api::GErrorView* error = nullptr;
    auto fresh = NewSecretKey();
    if (fresh.IsError()) return fresh;
    // The password travels as a C string, which a zero byte in the raw key would cut short; hex
    // text has none.
    const std::string hex = ToHex(*fresh);
    const int stored =
        api_->Store(&api_->KeySchema, "default", "Skelvora device key", hex.c_str(), nullptr,
                    &error, "purpose", "device-files", static_cast<char*>(nullptr));
    if (error || !stored) {
        std::string message = error && error->Message ? error->Message : "store failed";
        if (error) api_->FreeError(error);
        return Error::From("Secret Service: " + message);
    }
    return fresh;
}

std::unique_ptr<KeyStore> CreateKeyStore(const std::filesystem::path& dataDir,
                                         PreferSecretService prefer) {
    if (prefer == PreferSecretService::Yes) {
        auto service = std::make_unique<SecretServiceKeyStore>();
        if (service->Available()) {
            // Available only shows that the library is bound and a bus address is set; this lookup
            // shows whether the service answers. An empty result is an answer too, so the service
            // is chosen and the key is made later.
            auto probe = service->LoadKey();
            if (!probe.IsError()) return service;
            SKV_LOG_INFO("secure key store: {}; using the key file", probe.GetError().Message);
        }
    }
    return std::make_unique<FileKeyStore>(dataDir / "device.key");
}

} // namespace skv::storage
