// Screen captures: the bound framebuffer to a PNG file, and where F12 puts
// them.
#pragma once

#include "engine/base/error.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace skv {

// Reads the bound framebuffer's pixels, rows top to bottom, RGBA.
std::vector<uint8_t> ReadFramebuffer(glm::ivec2 size);
// Writes RGBA rows (top to bottom) as PNG, creating the folder.
ErrorOr<void> WritePng(const std::filesystem::path& file, glm::ivec2 size,
                       const std::vector<uint8_t>& rgba);
// $XDG_PICTURES_DIR/Skelvora when that folder exists, else <cache>/screenshots.
std::filesystem::path ScreenshotFolder(const std::filesystem::path& cacheDir);
// A new file name there: skelvora-YYYYMMDD-HHMMSS[-N].png.
std::filesystem::path NextScreenshotFile(const std::filesystem::path& folder);

} // namespace skv
