// Fuzzes picture decoding (map images and other downloads arrive as bytes):
// nothing may crash, a failed decode leaves the holder as it was, a good one
// is consistent.
#include "engine/render/texture.h"
#include "engine/ui/raw_image.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    skv::Texture t = skv::Texture::Blank(2, 2);
    const auto before = t.Rgba;
    const bool ok =
        !t.LoadImage(std::string_view(reinterpret_cast<const char*>(data), size)).IsError();
    if (!ok && (t.Rgba != before || t.Width != 2)) std::abort();
    if (ok && t.Rgba.size() != static_cast<size_t>(t.Width) * t.Height * 4) std::abort();

    skv::RawImage image;
    if (image.LoadImage({data, size}).IsError() != !ok) std::abort(); // one decoder behind both
    return 0;
}
