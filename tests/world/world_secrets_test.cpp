// Keys and certificates made on first start: private files, kept across
// starts, and a server certificate a TLS client accepts for 127.0.0.1.
#include "world/world_secrets.h"

#include "integration/world_harness.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>

namespace skv::world {
namespace {

// Keeps just the nine permission bits, since st_mode also holds the file type and would not
// compare equal to 0700 or 0600. A failed stat is recorded without ending the test.
unsigned ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// Gives null both when the file can't be opened and when it holds no readable PEM certificate. The
// caller owns the result and frees it with X509_free.
X509* ReadCert(const std::filesystem::path& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return nullptr;
    X509* cert = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    return cert;
}

TEST(WorldSecrets, FirstStartMakesPrivateFilesAndKeepsThem) {
    testing::TempDir dir;
    // The test doesn't make this subdirectory, so the mode checked below is the one
    // LoadOrCreateSecrets gives a directory it creates.
    const auto dataDir = dir.Path() / "data";
    auto first = LoadOrCreateSecrets(dataDir);
    ASSERT_FALSE(first.IsError()) << first.GetError().Message;

    EXPECT_EQ(ModeOf(dataDir), 0700u);
    for (const char* name : {"ca-key.pem", "server-key.pem", "secrets.toml"}) {
        EXPECT_EQ(ModeOf(dataDir / name), 0600u) << name;
    }
    EXPECT_EQ(first->TripleDesKey.size(), 16u);
    // Both bounds are exclusive: 0x21 to 0x7E passes, which is printable ASCII without the space.
    for (char c : first->TripleDesKey) EXPECT_TRUE(c > 0x20 && c < 0x7F);
    EXPECT_FALSE(first->MapKey.empty());
    EXPECT_EQ(first->PackageKey.size(), 64u);

    // The same directory again: equal values show that the keys were read back, not generated a
    // second time.
    auto second = LoadOrCreateSecrets(dataDir);
    ASSERT_FALSE(second.IsError()) << second.GetError().Message;
    EXPECT_EQ(second->TripleDesKey, first->TripleDesKey);
    EXPECT_EQ(second->MapKey, first->MapKey);
    EXPECT_EQ(second->PackageKey, first->PackageKey);
    EXPECT_EQ(second->TokenKey, first->TokenKey);
}

TEST(WorldSecrets, ServerCertificateChainsToTheCaForLoopbackNames) {
    testing::TempDir dir;
    auto secrets = LoadOrCreateSecrets(dir.Path());
    ASSERT_FALSE(secrets.IsError()) << secrets.GetError().Message;
    X509* ca = ReadCert(secrets->CaCertFile);
    X509* server = ReadCert(secrets->ServerCertFile);
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(server, nullptr);

    X509_STORE* store = X509_STORE_new();
    // The store takes its own reference, so ca still has to be freed at the end.
    X509_STORE_add_cert(store, ca);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    // The null chain offers no intermediates, so the server certificate has to lead straight to
    // the CA in the store. Init must come before the parameters are fetched and changed.
    X509_STORE_CTX_init(ctx, store, server, nullptr);
    X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx), X509_V_FLAG_X509_STRICT);
    X509_VERIFY_PARAM_set_purpose(X509_STORE_CTX_get0_param(ctx), X509_PURPOSE_SSL_SERVER);
    EXPECT_EQ(X509_verify_cert(ctx), 1)
        << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx));

    EXPECT_EQ(X509_check_ip_asc(server, "127.0.0.1", 0), 1);
    EXPECT_EQ(X509_check_ip_asc(server, "::1", 0), 1);
    EXPECT_EQ(X509_check_host(server, "localhost", 0, 0, nullptr), 1);
    // OpenSSL's check functions return 1 for a match, 0 for none and a negative value on error,
    // hence "not 1".
    EXPECT_NE(X509_check_host(server, "example.com", 0, 0, nullptr), 1);
    EXPECT_NE(X509_check_ip_asc(server, "10.0.0.1", 0), 1);

    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    X509_free(server);
    X509_free(ca);
}

TEST(WorldSecrets, LostServerCertificateIsIssuedAgainByTheSameCa) {
    testing::TempDir dir;
    auto first = LoadOrCreateSecrets(dir.Path());
    ASSERT_FALSE(first.IsError());
    // The CA files stay in place, so the next load has to issue a new certificate from them.
    std::filesystem::remove(first->ServerCertFile);
    auto second = LoadOrCreateSecrets(dir.Path());
    ASSERT_FALSE(second.IsError()) << second.GetError().Message;
    X509* ca = ReadCert(second->CaCertFile);
    X509* server = ReadCert(second->ServerCertFile);
    ASSERT_NE(server, nullptr);
    // Checks the signature alone; names and purpose are covered by the chain test above.
    EXPECT_EQ(X509_verify(server, X509_get0_pubkey(ca)), 1);
    X509_free(server);
    X509_free(ca);
}

TEST(WorldSecrets, CorruptSecretsFileIsAnErrorNotNewKeys) {
    testing::TempDir dir;
    // Fills the directory first, so the later error comes from the overwritten file and not from a
    // missing one.
    ASSERT_FALSE(LoadOrCreateSecrets(dir.Path()).IsError());
    {
        std::FILE* file = std::fopen((dir.Path() / "secrets.toml").c_str(), "w");
        std::fputs("triple_des_key = \"short\"\n", file);
        std::fclose(file);
    }
    auto again = LoadOrCreateSecrets(dir.Path());
    ASSERT_TRUE(again.IsError());
    EXPECT_NE(again.GetError().Message.find("secrets"), std::string::npos);
}

TEST(WorldSecrets, AFileFromBeforeThePackageKeyGetsOneAndKeepsTheRest) {
    testing::TempDir dir;
    // 16 and 64 characters, the lengths the first test expects of generated keys.
    const std::string des = "abcdefghijklmnop", token(64, 'c');
    {
        std::FILE* file = std::fopen((dir.Path() / "secrets.toml").c_str(), "w");
        std::fputs(("triple_des_key = \"" + des +
                    "\"\nmap_key = \"m1\"\n"
                    "package_access_query = \"sig=old\"\ntoken_key = \"" +
                    token + "\"\n")
                       .c_str(),
                   file);
        std::fclose(file);
    }
    auto upgraded = LoadOrCreateSecrets(dir.Path());
    ASSERT_FALSE(upgraded.IsError()) << upgraded.GetError().Message;
    EXPECT_EQ(upgraded->TripleDesKey, des);
    EXPECT_EQ(upgraded->MapKey, "m1");
    EXPECT_EQ(upgraded->TokenKey, token);
    EXPECT_EQ(upgraded->PackageKey.size(), 64u);
    // fopen usually creates files readable by others (0644 under umask 022), so 0600 has to come
    // from the load.
    EXPECT_EQ(ModeOf(dir.Path() / "secrets.toml"), 0600u);
    auto again = LoadOrCreateSecrets(dir.Path());
    ASSERT_FALSE(again.IsError());
    // An equal key on the next load proves that the added one was written to disk.
    EXPECT_EQ(again->PackageKey, upgraded->PackageKey);
}

} // namespace
} // namespace skv::world
