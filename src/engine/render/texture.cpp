// Texture: blank creation and JPEG/PNG decoding through stb_image.
#include "engine/render/texture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <cstring>
#include <limits>

namespace skv {

Texture Texture::Blank(int width, int height) {
    Texture t;
    t.Width = width;
    t.Height = height;
    t.Rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    for (size_t i = 3; i < t.Rgba.size(); i += 4) t.Rgba[i] = 255;
    t.Version = 1;
    return t;
}

ErrorOr<void> Texture::LoadImage(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return Error::From("no image bytes");
    int w = 0, h = 0, channels = 0;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    if (!stbi_info_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels))
        return Error::From(std::string("not a JPEG or PNG image: ") + stbi_failure_reason());
    // Bounded before decoding: a hostile header cannot make us allocate gigabytes.
    if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return Error::From("image too large");
    stbi_uc* pixels = stbi_load_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels, 4);
    if (!pixels) return Error::From(std::string("cannot decode the image: ") + stbi_failure_reason());
    Width = w;
    Height = h;
    Rgba.assign(pixels, pixels + static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    stbi_image_free(pixels);
    ++Version;
    return {};
}

} // namespace skv
