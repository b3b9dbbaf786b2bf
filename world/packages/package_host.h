// The model-package container at "/skelvora-android/<package>": one GLB per
// character and plan (world/game/ghost_characters.h), made the first time it
// is asked for and kept in memory and in the data folder. A package is served
// only with a valid access query: a storage-style shared-access string
// ("?sp=r&st=...&se=...&spr=https&sv=...&sr=c&sig=..."), read-only, signed
// with HMAC-SHA256 under the world's package key, within its start and expiry
// times. A query that is missing, tampered with, not yet valid, expired or
// grants more than reading is refused (403); a name that is no package, or
// tries a path trick, is not found (404). Neither the query nor the key is
// ever logged.
#pragma once

#include "engine/base/error.h"
#include "world/https_server.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace skv::world {

// The container's path; the client's container URL ends with it.
inline constexpr std::string_view kPackagesPath = "/skelvora-android/";

using PackageClock = std::chrono::system_clock;

// A signed query for reading the container from `start` until `expiry`,
// beginning with "?".
std::string IssueAccessQuery(std::string_view hexKey, PackageClock::time_point start,
                             PackageClock::time_point expiry);

enum class AccessVerdict {
    Granted,
    Malformed,    // a parameter missing, repeated or unreadable
    NotReadOnly,  // grants more (or other) than reading, or another resource
    BadSignature, // not signed with this key (or changed since)
    NotYetValid,
    Expired,
};
const char* VerdictName(AccessVerdict verdict);

// Checks a query (with or without its leading "?") at `now`.
AccessVerdict CheckAccessQuery(std::string_view hexKey, std::string_view query,
                               PackageClock::time_point now);

class PackageHost {
public:
    // `folder` keeps the made packages (created when first needed).
    PackageHost(std::string hexKey, std::filesystem::path folder);

    // Every package the container holds.
    static std::vector<std::string> PackageNames();

    // The query the client settings carry: valid from a little before `now`
    // (clocks differ) for `lifetime`.
    std::string AccessQuery(PackageClock::time_point now, std::chrono::hours lifetime) const;

    // A request whose path begins with kPackagesPath.
    HttpReplyOut Handle(const HttpRequestIn& request);
    HttpReplyOut Handle(const HttpRequestIn& request, PackageClock::time_point now);

    // The package's bytes, made when first asked for; fails for a name that
    // is no package.
    ErrorOr<std::shared_ptr<const std::string>> Package(const std::string& name);

private:
    std::string key_;
    std::filesystem::path folder_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const std::string>> made_;
};

} // namespace skv::world
