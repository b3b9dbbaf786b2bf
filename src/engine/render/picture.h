// The one picture decoder: JPEG (libjpeg-turbo) and PNG (libpng), nothing
// else. Both libraries read the header before allocating, so a hostile file
// is refused by its stated size instead of inflating without bound.
#pragma once

#include "engine/base/error.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace skv {

// Larger pictures are refused (map images are 640 a side).
inline constexpr int kMaxPictureSide = 8192;

struct Picture {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgba; // rows top to bottom, 4 bytes a pixel
};

ErrorOr<Picture> DecodePicture(std::span<const uint8_t> encoded);
// Reads and decodes a picture file.
ErrorOr<Picture> ReadPicture(const std::filesystem::path& file);

// Encodes 8-bit rows (top to bottom) of `channels` bytes a pixel (3: RGB, 4:
// RGBA) as PNG. Sizes out of range or a short buffer are errors.
ErrorOr<std::string> EncodePng(int width, int height, int channels,
                               std::span<const uint8_t> pixels);

} // namespace skv
