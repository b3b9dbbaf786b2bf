// Files that hold secrets: written whole with mode 0600 and swapped in atomically.
#pragma once

#include "engine/base/error.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace skv::world {

// Writes `content` to a temporary file beside `path` (mode 0600), syncs it and
// renames it over `path`. On failure `path` is left as it was.
ErrorOr<void> WritePrivateFile(const std::filesystem::path& path, std::string_view content);

// Reads a whole file; fails when it is missing or unreadable.
ErrorOr<std::string> ReadWholeFile(const std::filesystem::path& path);

// Creates the directory (and parents) and restricts it to its owner (0700).
ErrorOr<void> MakePrivateDir(const std::filesystem::path& dir);

} // namespace skv::world
