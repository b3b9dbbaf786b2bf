// Screen captures: the bound framebuffer to a PNG file, and where F12 puts
// them.
#pragma once

#include "engine/base/error.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace skv {

// Reads the bound framebuffer's pixels, rows top to bottom, RGBA.
std::vector<uint8_t> ReadFramebuffer(glm::ivec2 size);
// Writes RGBA rows (top to bottom) as PNG, creating the folder.
ErrorOr<void> WritePng(const std::filesystem::path& file, glm::ivec2 size,
                       const std::vector<uint8_t>& rgba);
// The pictures folder a user-dirs.dirs text names (as `xdg-user-dir PICTURES`
// reads it: "$HOME/..." or an absolute path), or empty when it names none or
// only the home folder itself (the "disabled" entry).
std::filesystem::path PicturesDirFromUserDirs(const std::string& userDirs,
                                              const std::filesystem::path& home);
// The user's pictures folder: $XDG_PICTURES_DIR, else the entry in
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config); empty when neither names one.
std::filesystem::path PicturesDir();
// <pictures>/Skelvora when the pictures folder exists, else <cache>/screenshots.
std::filesystem::path ScreenshotFolder(const std::filesystem::path& cacheDir);
// A new file name there: skelvora-YYYYMMDD-HHMMSS[-N].png.
std::filesystem::path NextScreenshotFile(const std::filesystem::path& folder);

} // namespace skv
