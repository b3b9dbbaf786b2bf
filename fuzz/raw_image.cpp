// Fuzzes picture decoding (map images and other downloads arrive as bytes).
// stb_image is compiled in here, so the decoder itself is instrumented too.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include "engine/ui/raw_image.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    skv::RawImage image;
    auto loaded = image.LoadImage({data, size});
    if (!loaded.IsError() &&
        image.Pixels().size() != static_cast<size_t>(image.Width()) * image.Height() * 4)
        __builtin_trap();
    return 0;
}
