// A picture a component holds for the renderer: RGBA bytes, rows top to
// bottom. The renderer uploads it again whenever Version changes.
#pragma once

#include "engine/base/error.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace skv {

struct Texture {
    int Width = 0;
    int Height = 0;
    std::vector<uint8_t> Rgba; // Width * Height * 4 bytes
    uint64_t Version = 0;      // bumped on every change of the pixels

    // A blank texture of the given size (opaque black).
    static Texture Blank(int width, int height);
    // Replaces the pixels with a decoded JPEG or PNG; on failure the texture
    // keeps what it had.
    ErrorOr<void> LoadImage(std::string_view bytes);
};

} // namespace skv
