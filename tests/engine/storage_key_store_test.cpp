// The key store and the sealing of secrets at rest.
#include "engine/storage/key_store.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace skv::storage {
namespace {

// Covers where the 32-byte device key is kept and how secrets are sealed with a key. File stores
// work in a temporary folder removed after each test: LoadKey only looks, while LoadOrCreateKey
// writes a key when there is none. The tests that let CreateKeyStore choose change
// DBUS_SESSION_BUS_ADDRESS for the whole process and restore it, as later tests share that
// environment. The sealing test needs no folder and passes keys from NewSecretKey straight to Seal
// and Open.
class StorageKeyStoreTest : public testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "skv-keys-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

TEST_F(StorageKeyStoreTest, KeyFileIsCreatedOnceAndPrivate) {
    FileKeyStore store(dir_ / "sub" / "device.key");
    auto none = store.LoadKey();
    ASSERT_FALSE(none.IsError());
    // No key yet is an empty result and not an error, and looking for one leaves the folder
    // uncreated.
    EXPECT_FALSE(none->has_value());
    EXPECT_FALSE(std::filesystem::exists(dir_ / "sub"));
    auto first = store.LoadOrCreateKey();
    ASSERT_FALSE(first.IsError()) << first.GetError().Message;
    struct stat st {};
    ASSERT_EQ(::stat(store.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // A second store on the same path must read the first one's file. If it made a new key, values
    // sealed with the old one could no longer be opened.
    auto again = FileKeyStore(store.Path()).LoadOrCreateKey();
    ASSERT_FALSE(again.IsError());
    EXPECT_EQ(first.Value(), again.Value());
    EXPECT_NE(first.Value(), SecretKey{});
    auto loaded = store.LoadKey();
    ASSERT_FALSE(loaded.IsError());
    EXPECT_EQ(loaded->value(), first.Value());
}

TEST_F(StorageKeyStoreTest, LooseKeyFileIsTightenedAndDamagedOneRefused) {
    FileKeyStore store(dir_ / "device.key");
    ASSERT_FALSE(store.LoadOrCreateKey().IsError());
    // 0644 lets group and others read the key. Loading an existing file brings the mode back to
    // 0600 and does not refuse it.
    ASSERT_EQ(::chmod(store.Path().c_str(), 0644), 0);
    ASSERT_FALSE(store.LoadOrCreateKey().IsError());
    struct stat st {};
    ASSERT_EQ(::stat(store.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Five bytes where 32 belong must give an error, not a silent new key. The unnamed stream
    // closes at the end of this statement, so the text is on disk before the next load.
    std::ofstream(store.Path(), std::ios::binary | std::ios::trunc) << "short";
    EXPECT_TRUE(store.LoadOrCreateKey().IsError());
}

TEST_F(StorageKeyStoreTest, WithoutASessionBusTheKeyFileIsUsed) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = bus ? bus : "";
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_FALSE(SecretServiceKeyStore().Available());
    // With no bus address the choice falls to the file store, which keeps its key in device.key
    // inside the given folder.
    auto store = CreateKeyStore(dir_);
    EXPECT_EQ(store->Name(), "key file");
    ASSERT_FALSE(store->LoadOrCreateKey().IsError());
    EXPECT_TRUE(std::filesystem::exists(dir_ / "device.key"));
    if (bus) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
}

// A session bus with no Secret Service on it: the choice falls back to the
// key file without hanging and without creating a key.
TEST_F(StorageKeyStoreTest, ABusWithoutSecretServiceFallsBackToTheKeyFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // glib is not instrumented: its own threads and one-time allocations
    // show up as races and leaks that are not ours.
    GTEST_SKIP() << "libsecret under a sanitizer";
#endif
    if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
    // The pipe carries the daemon's standard output, where it prints the address it listens on.
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t daemon = ::fork();
    ASSERT_GE(daemon, 0);
    if (daemon == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl("/usr/bin/dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                static_cast<char*>(nullptr));
        // Reached only when execl fails. The child's exit then closes its end of the pipe, the
        // parent reads end of file and the address stays empty.
        std::_Exit(127);
    }
    ::close(out[1]);
    // The parent has closed its own write end above; while that stayed open, the read loop would
    // never see end of file from a dead daemon.
    std::string address;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
    ASSERT_FALSE(address.empty()) << "dbus-daemon printed no address";

    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string saved = bus ? bus : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    // Created only now, when the variable points at the private bus.
    SecretServiceKeyStore service;
    EXPECT_TRUE(service.Available()); // libsecret is one of the project packages
    if (service.Available()) {
        // With nobody on the bus to answer, loading is an error and not an empty result, so it
        // cannot be mistaken for "no key yet".
        EXPECT_TRUE(service.LoadKey().IsError());
    }
    auto store = CreateKeyStore(dir_);
    EXPECT_EQ(store->Name(), "key file");
    // Choosing a store creates no key; that waits for LoadOrCreateKey.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "device.key"));
    if (bus)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");

    ::kill(daemon, SIGTERM);
    ::waitpid(daemon, nullptr, 0);
    ::close(out[0]);
}

TEST(StorageSecretBoxTest, SealedValuesOpenOnlyWithTheirKeyAndPlace) {
    const SecretKey key = NewSecretKey().Value();
    const SecretKey other = NewSecretKey().Value();
    for (std::string_view secret : {std::string_view(""), std::string_view("hunter2"),
                                    std::string_view("a longer pass phrase \xC3\xA9")}) {
        // The last argument names the place the value belongs to. It is bound into the seal, so a
        // value moved to another field fails to open even with the right key.
        auto sealed = Seal(key, secret, "Profile.Password");
        ASSERT_FALSE(sealed.IsError());
        // The overhead is the same for each length, so an empty secret still seals to
        // kSealOverhead bytes.
        EXPECT_EQ(sealed->size(), secret.size() + kSealOverhead);
        // Searching for an empty string finds it at position 0, so the check would fail for the
        // empty secret.
        if (!secret.empty()) {
            EXPECT_EQ(sealed->find(secret), std::string::npos);
        }
        auto opened = Open(key, *sealed, "Profile.Password");
        ASSERT_FALSE(opened.IsError());
        EXPECT_EQ(*opened, secret);
        EXPECT_TRUE(Open(other, *sealed, "Profile.Password").IsError());
        EXPECT_TRUE(Open(key, *sealed, "Profile.NSPassword").IsError());
        // Flips the lowest bit of bytes 0, 7, 14 and so on, sampling the sealed value from its
        // start; a single changed bit must be refused.
        for (std::size_t i = 0; i < sealed->size(); i += 7) {
            std::string tampered = *sealed;
            tampered[i] ^= 0x01;
            EXPECT_TRUE(Open(key, tampered, "Profile.Password").IsError()) << i;
        }
    }
    // Sealing the same text twice gives different bytes, so equal secrets cannot be recognised by
    // comparing their sealed forms.
    EXPECT_NE(Seal(key, "same", "x").Value(), Seal(key, "same", "x").Value());
    EXPECT_TRUE(Open(key, "short", "x").IsError());
}

} // namespace
} // namespace skv::storage
