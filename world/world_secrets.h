// The world's keys and certificates, made on first start and kept in its data dir.
#pragma once

#include "engine/base/error.h"

#include <filesystem>
#include <string>

namespace skv::world {

struct WorldSecrets {
    std::filesystem::path CaCertFile;     // the local CA the client trusts
    std::filesystem::path ServerCertFile; // server certificate (for 127.0.0.1, ::1, localhost)
    std::filesystem::path ServerKeyFile;  // 0600
    std::string TripleDesKey; // 16 printable ASCII characters, shared with the game server
    std::string MapKey;       // key of the static-map service
    std::string PackageKey;   // hex; signs the model-package access queries
    std::string TokenKey;     // hex; derives the accounts' NSPassword tokens
};

// Loads the secrets kept in `dataDir`, creating whatever is missing: a CA and
// a server certificate signed by it, and the secrets file (0600; a file from
// before a key existed gets that key added, the others kept). A server
// certificate that no longer verifies against the CA, or expires within a
// week, is issued again. Fails when the dir cannot be written or a file is
// corrupt.
// The server certificate names localhost, 127.0.0.1 and ::1, and
// `bindAddress` when the world listens on another address.
ErrorOr<WorldSecrets> LoadOrCreateSecrets(const std::filesystem::path& dataDir,
                                          const std::string& bindAddress = "");

} // namespace skv::world
