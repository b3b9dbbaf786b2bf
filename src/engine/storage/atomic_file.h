// Whole-file reads and writes for the device files. A write goes to a
// temporary file beside the target, is flushed to disk and then renamed over
// it, so a crash or a full disk leaves the previous file intact.
#pragma once

#include "engine/base/error.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skv::storage {

// Replaces `path` with `bytes` (creating the folder if needed). The new file is
// readable and writable by the user only. On failure the old file, if any, is
// unchanged and the temporary file is removed.
ErrorOr<void> WriteFileAtomically(const std::filesystem::path& path, std::string_view bytes);

// Deletes temporary files left by writes of `path` that were killed midway
// (older than `minAge`, so a concurrent writer's file is left alone). Writes
// call it after each success.
void RemoveStaleTemporaries(const std::filesystem::path& path,
                            std::chrono::seconds minAge = std::chrono::seconds(60));

// The whole file, or none when it (or its folder) does not exist. Files larger
// than `maxBytes` and anything that is not a regular file are errors.
ErrorOr<std::optional<std::string>> ReadWholeFile(const std::filesystem::path& path,
                                                  std::size_t maxBytes = 64u << 20);

// Deletes the file if present; true when a file was deleted.
ErrorOr<bool> RemoveFileIfPresent(const std::filesystem::path& path);

// $XDG_DATA_HOME/skelvora, or ~/.local/share/skelvora when that is unset or
// not absolute.
std::filesystem::path DefaultDataDir();

} // namespace skv::storage
