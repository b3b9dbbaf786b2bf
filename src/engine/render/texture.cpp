// Texture: blank creation and decoding of map images.
#include "engine/render/texture.h"

#include "engine/render/picture.h"

namespace skv {

Texture Texture::Blank(int width, int height) {
    Texture t;
    t.Width = width;
    t.Height = height;
    t.Rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
    // The zero fill leaves every pixel transparent, so each fourth byte (3, 7, 11 and on) is
    // raised to 255.
    for (size_t i = 3; i < t.Rgba.size(); i += 4) t.Rgba[i] = 255;
    t.Version = 1;
    return t;
}

ErrorOr<void> Texture::LoadImage(std::string_view bytes) {
    // A failed decode returns here, before any field is touched. Version moves last, once size and
    // pixels agree again.
    SKV_TRY_ASSIGN(auto picture,
                   DecodePicture({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
    Width = picture.Width;
    Height = picture.Height;
    Rgba = std::move(picture.Rgba);
    ++Version;
    return {};
}

} // namespace skv
