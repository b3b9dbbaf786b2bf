// Certificate issuing with the OpenSSL EVP/X509 APIs and the secrets file (TOML).
#include "world/world_secrets.h"

#include "engine/base/log.h"
#include "world/crypto_util.h"
#include "world/secure_files.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <toml++/toml.h>

#include <ctime>
#include <memory>
#include <sstream>

namespace skv::world {

namespace {

// Provides the world's keys and certificates, creating what the data dir lacks and reusing the
// rest on later starts. LoadOrCreateSecrets prepares the directory, has EnsureCertificates keep a
// local CA and a server certificate signed by it, and then has EnsureSecretsFile load or make the
// shared keys. A corrupt CA or secrets file is reported as an error and left alone, while an
// unusable server certificate is simply issued again.
constexpr const char* kCaCert = "ca.pem";
constexpr const char* kCaKey = "ca-key.pem";
constexpr const char* kServerCert = "server.pem";
constexpr const char* kServerKey = "server-key.pem";
constexpr const char* kSecretsFile = "secrets.toml";
constexpr long kCaDays = 3650;
constexpr long kServerDays = 825;
// Seven days: a server certificate with 8 days left is kept, one with 6 left is replaced at this
// start.
constexpr long kRenewBeforeSeconds = 7L * 24 * 3600;

// These deleters let unique_ptr release the OpenSSL objects on the early error returns as well.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

// A certificate with its private key. Both are set when Issue or ReadIssued succeeds; a
// default-made one holds two nulls.
struct Issued {
    CertPtr Cert;
    KeyPtr Key;
};

// Gives null when key generation fails; Issue checks for it.
KeyPtr NewKey() { return KeyPtr(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")); }

// `value` uses the syntax of OpenSSL configuration files, where a leading "critical," marks the
// extension as critical. X509_add_ext stores a copy, so `ext` is freed here whether or not it was
// added.
bool AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, ctx, nid, value);
    if (ext == nullptr) return false;
    const bool added = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return added;
}

// Writes straight into the certificate's own serial field. 63 bits fit in eight bytes with the
// sign bit clear, and random values tell apart certificates issued again under the same name.
// BN_free accepts null, so a failed BN_new needs no branch.
bool SetRandomSerial(X509* cert) {
    BIGNUM* serial = BN_new();
    bool ok = serial != nullptr && BN_rand(serial, 63, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(cert)) != nullptr;
    BN_free(serial);
    return ok;
}

// Issues a certificate for a fresh key; a null issuer makes it self-signed (the CA).
ErrorOr<Issued> Issue(const char* commonName, long days, const Issued* issuer,
                      const std::string& extraAddress = "") {
    Issued out{CertPtr(X509_new()), NewKey()};
    if (!out.Cert || !out.Key) return Error::From("cannot create a key pair");
    X509* cert = out.Cert.get();
    // Each step runs only while `ok` holds, and one error at the end covers them all. The value 2
    // encodes X.509 version 3, which extensions require. Validity begins an hour in the past, so a
    // client whose clock runs a little behind still accepts the certificate.
    bool ok = X509_set_version(cert, 2) == 1 && SetRandomSerial(cert) &&
              X509_gmtime_adj(X509_getm_notBefore(cert), -3600) != nullptr &&
              X509_gmtime_adj(X509_getm_notAfter(cert), days * 24 * 3600) != nullptr &&
              X509_set_pubkey(cert, out.Key.get()) == 1;
    X509_NAME* name = X509_get_subject_name(cert);
    ok = ok && X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                          reinterpret_cast<const unsigned char*>("skelvora-world"),
                                          -1, -1, 0) == 1;
    ok = ok && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                          reinterpret_cast<const unsigned char*>(commonName), -1,
                                          -1, 0) == 1;
    // Without an issuer the certificate names itself and is signed with its own key. The subject
    // must be filled in before this point, because a self-signed one copies its issuer name from
    // it.
    X509* issuerCert = issuer != nullptr ? issuer->Cert.get() : cert;
    EVP_PKEY* issuerKey = issuer != nullptr ? issuer->Key.get() : out.Key.get();
    ok = ok && X509_set_issuer_name(cert, X509_get_subject_name(issuerCert)) == 1;

    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The "hash" and "keyid" extensions are worked out from these two certificates, so the public
    // key has to be set already and the issuer needs its own key identifier.
    X509V3_set_ctx(&ctx, issuerCert, cert, nullptr, nullptr, 0);
    if (issuer == nullptr) {
        // pathlen:0 lets this CA sign server certificates but no further CA.
        ok = ok && AddExtension(cert, &ctx, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
        ok = ok && AddExtension(cert, &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
        ok = ok && AddExtension(cert, &ctx, NID_subject_key_identifier, "hash");
    } else {
        ok = ok && AddExtension(cert, &ctx, NID_basic_constraints, "critical,CA:FALSE");
        ok = ok &&
             AddExtension(cert, &ctx, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        ok = ok && AddExtension(cert, &ctx, NID_ext_key_usage, "serverAuth");
        // Clients compare the host they connect to with this list, not with the common name.
        // `extraAddress` has to be a numeric IP address: a host name cannot be parsed after "IP:",
        // and issuing fails.
        std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
        if (!extraAddress.empty()) names += ",IP:" + extraAddress;
        ok = ok && AddExtension(cert, &ctx, NID_subject_alt_name, names.c_str());
        ok = ok && AddExtension(cert, &ctx, NID_subject_key_identifier, "hash");
        ok = ok && AddExtension(cert, &ctx, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers everything set above. X509_sign returns the
    // signature's size, hence the test for more than 0.
    ok = ok && X509_sign(cert, issuerKey, EVP_sha256()) > 0;
    if (!ok) return Error::From(std::string("cannot issue the certificate ") + commonName);
    return out;
}

// BIO_get_mem_data points into the BIO's own buffer, so the text is copied into a string before
// `bio` frees it.
std::string CertPem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// No cipher or passphrase is given, so the PEM text holds the key unencrypted and must go only to
// files restricted to their owner.
std::string KeyPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(size));
}

// Fails when a file is missing, does not parse, or holds the other half of a different pair, as
// can happen when only one of the two was replaced.
ErrorOr<Issued> ReadIssued(const std::filesystem::path& certFile,
                           const std::filesystem::path& keyFile) {
    SKV_TRY_ASSIGN(const std::string certText, ReadWholeFile(certFile));
    SKV_TRY_ASSIGN(const std::string keyText, ReadWholeFile(keyFile));
    // BIO_new_mem_buf reads the string in place without copying, so both texts must outlive their
    // BIOs.
    BioPtr certBio(BIO_new_mem_buf(certText.data(), static_cast<int>(certText.size())));
    BioPtr keyBio(BIO_new_mem_buf(keyText.data(), static_cast<int>(keyText.size())));
    Issued out{CertPtr(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr)),
               KeyPtr(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr))};
    if (!out.Cert || !out.Key)
        return Error::From("corrupt certificate or key: " + certFile.string());
    if (X509_check_private_key(out.Cert.get(), out.Key.get()) != 1) {
        return Error::From("certificate and key do not match: " + certFile.string());
    }
    return out;
}

// Checking the signature with the CA's key rejects a certificate left from an earlier CA.
// X509_cmp_time returns 0 for a date it cannot read, which counts as not good too.
bool StillGood(X509* cert, EVP_PKEY* caKey) {
    std::time_t soon = std::time(nullptr) + kRenewBeforeSeconds;
    return X509_verify(cert, caKey) == 1 && X509_cmp_time(X509_get0_notAfter(cert), &soon) > 0;
}

// The key goes first. If a first start is cut off between the two writes, the certificate is
// missing and EnsureCertificates makes a new pair next time.
ErrorOr<void> WriteIssued(const Issued& issued, const std::filesystem::path& certFile,
                          const std::filesystem::path& keyFile) {
    SKV_TRY(WritePrivateFile(keyFile, KeyPem(issued.Key.get())));
    SKV_TRY(WritePrivateFile(certFile, CertPem(issued.Cert.get())));
    return {};
}

// The CA is settled first, since the server certificate is both checked against its key and signed
// with it. A CA that exists but cannot be read stops the start, because a new one would not be
// known to clients that trust the old.
ErrorOr<void> EnsureCertificates(const std::filesystem::path& dir,
                                 const std::string& extraAddress) {
    const auto caCert = dir / kCaCert;
    const auto caKey = dir / kCaKey;
    const auto serverCert = dir / kServerCert;
    const auto serverKey = dir / kServerKey;

    Issued ca;
    // If either CA file is missing, both are made anew.
    if (std::filesystem::exists(caCert) && std::filesystem::exists(caKey)) {
        SKV_TRY_ASSIGN(ca, ReadIssued(caCert, caKey));
    } else {
        SKV_TRY_ASSIGN(ca, Issue("skelvora-world local CA", kCaDays, nullptr));
        SKV_TRY(WriteIssued(ca, caCert, caKey));
        // A server certificate still here was signed by the earlier CA; removing it forces a new
        // one below.
        std::filesystem::remove(serverCert);
        SKV_LOG_INFO("world: created a local certificate authority in {}", caCert.string());
    }

    if (std::filesystem::exists(serverCert) && std::filesystem::exists(serverKey)) {
        // An error is not passed on: a pair that cannot be read falls through and is replaced.
        auto current = ReadIssued(serverCert, serverKey);
        // A world that listens on another address needs that one named too.
        if (current && StillGood(current->Cert.get(), ca.Key.get()) &&
            (extraAddress.empty() ||
             X509_check_ip_asc(current->Cert.get(), extraAddress.c_str(), 0) == 1))
            return {};
    }
    // The CA file stays as it is, so clients that trust it accept the new certificate without any
    // change.
    SKV_TRY_ASSIGN(const Issued server, Issue("localhost", kServerDays, &ca, extraAddress));
    SKV_TRY(WriteIssued(server, serverCert, serverKey));
    SKV_LOG_INFO("world: issued the server certificate {}", serverCert.string());
    return {};
}

// The file is replaced whole, so all four keys are written each time. A new key needs a row here
// and a line in EnsureSecretsFile that reads it.
ErrorOr<void> WriteSecretsFile(const std::filesystem::path& file, const WorldSecrets& secrets) {
    toml::table table{{"triple_des_key", secrets.TripleDesKey},
                      {"map_key", secrets.MapKey},
                      {"package_key", secrets.PackageKey},
                      {"token_key", secrets.TokenKey}};
    std::ostringstream text;
    text << "# skelvora-world secrets: made on first start, never share this file.\n"
         << table << "\n";
    return WritePrivateFile(file, text.str());
}

ErrorOr<void> EnsureSecretsFile(const std::filesystem::path& file, WorldSecrets& secrets) {
    if (std::filesystem::exists(file)) {
        toml::table table;
        try {
            table = toml::parse_file(file.string());
        } catch (const toml::parse_error&) {
            return Error::From("corrupt secrets file " + file.string());
        }
        // A key that is absent or not a string reads as empty and is caught by the size checks
        // that follow.
        secrets.TripleDesKey = table["triple_des_key"].value_or(std::string());
        secrets.MapKey = table["map_key"].value_or(std::string());
        secrets.PackageKey = table["package_key"].value_or(std::string());
        secrets.TokenKey = table["token_key"].value_or(std::string());
        // The sizes match what is generated at the end: 16 characters, and 32 bytes in hex, which
        // make 64. MapKey only has to be non-empty.
        const bool complete = secrets.TripleDesKey.size() == 16 && !secrets.MapKey.empty() &&
                              secrets.TokenKey.size() == 64;
        if (!complete)
            return Error::From("incomplete secrets file " + file.string() +
                               " (remove it to make new keys)");
        if (secrets.PackageKey.size() == 64) return {};
        // A file from before the package host signed its queries.
        secrets.PackageKey = RandomHex(32);
        // The other three keys are written back unchanged.
        SKV_TRY(WriteSecretsFile(file, secrets));
        SKV_LOG_INFO("world: added the package key to {}", file.string());
        return {};
    }
    secrets.TripleDesKey = RandomAlphanumeric(16);
    secrets.MapKey = RandomHex(20);
    secrets.PackageKey = RandomHex(32);
    secrets.TokenKey = RandomHex(32);
    // A failed write fails the start, so no world runs on keys that the next start could not read
    // back.
    SKV_TRY(WriteSecretsFile(file, secrets));
    SKV_LOG_INFO("world: created new keys in {}", file.string());
    return {};
}

} // namespace

// The directory has to exist and be restricted to its owner before the first key is written into
// it. Each step ends the start on error, so the result is returned only when complete.
ErrorOr<WorldSecrets> LoadOrCreateSecrets(const std::filesystem::path& dataDir,
                                          const std::string& bindAddress) {
    SKV_TRY(MakePrivateDir(dataDir));
    // Loopback and wildcard addresses need no name of their own.
    const bool plain = bindAddress.empty() || bindAddress == "127.0.0.1" || bindAddress == "::1" ||
                       bindAddress == "0.0.0.0" || bindAddress == "::" ||
                       bindAddress == "localhost";
    // An empty string asks for no extra name. After a change to an address the certificate does
    // not list, the next start issues a new one.
    SKV_TRY(EnsureCertificates(dataDir, plain ? std::string() : bindAddress));
    WorldSecrets secrets;
    secrets.CaCertFile = std::filesystem::absolute(dataDir / kCaCert);
    secrets.ServerCertFile = std::filesystem::absolute(dataDir / kServerCert);
    secrets.ServerKeyFile = std::filesystem::absolute(dataDir / kServerKey);
    SKV_TRY(EnsureSecretsFile(dataDir / kSecretsFile, secrets));
    return secrets;
}

} // namespace skv::world
