// Resource path resolution confined to the assets folder.
#include "engine/resources/resources.h"

#include "engine/base/log.h"

#include <system_error>

namespace skv {

namespace fs = std::filesystem;

Resources::Resources(fs::path root) {
    std::error_code ec;
    // The root is made canonical because Resolve compares it part by part with a canonical path.
    // If that fails, the path is kept as given.
    root_ = fs::weakly_canonical(root, ec);
    if (ec) root_ = std::move(root);
}

ErrorOr<fs::path> Resources::Resolve(std::string_view relative) const {
    const fs::path rel(relative);
    if (relative.empty() || rel.is_absolute() || rel.has_root_name()) {
        SKV_LOG_WARN("resource path refused: \"{}\"", relative);
        return Error::From("resource path refused");
    }
    std::error_code ec;
    // Resolves ".." and links before the comparison. The path's tail need not exist, so success
    // does not mean there is a file.
    const fs::path full = fs::weakly_canonical(root_ / rel, ec);
    if (ec) return Error::From("resource path unreadable");
    // Comparing whole path parts keeps "/a/assets2/x" out of the root "/a/assets", which a plain
    // string prefix test would let through.
    auto [rootEnd, ignored] = std::mismatch(root_.begin(), root_.end(), full.begin(), full.end());
    if (rootEnd != root_.end()) {
        SKV_LOG_WARN("resource path escapes the assets folder: \"{}\"", relative);
        return Error::From("resource path escapes the assets folder");
    }
    return full;
}

ErrorOr<fs::path> Resources::SpritePath(std::string_view resourcePath) const {
    SKV_TRY_ASSIGN(fs::path path, Resolve("sprites/" + std::string(resourcePath) + ".png"));
    std::error_code ec;
    // With an error code the check returns false instead of throwing, so an inaccessible file also
    // counts as no sprite.
    if (!fs::is_regular_file(path, ec))
        return Error::From("no sprite " + std::string(resourcePath));
    return path;
}

} // namespace skv
