// Texture: blank creation and decoding of map images. JPEG goes through
// libjpeg-turbo (the Debian stb_image 2.27 JPEG reader overruns its Huffman
// tables on corrupt input); PNG through stb_image.
#include "engine/render/texture.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

#include <cstring>
#include <limits>

namespace skv {

namespace {

constexpr int kMaxSide = 8192;

struct JpegError {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->Message);
    std::longjmp(e->Jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {} // warnings stay quiet

// Decodes into `out` (RGBA); no C++ object with a destructor lives across the
// jump, so the longjmp out of libjpeg is safe.
bool DecodeJpeg(const unsigned char* data, size_t size, int& w, int& h, std::vector<uint8_t>& out,
                std::string& error) {
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    cinfo.err = jpeg_std_error(&err.Base);
    err.Base.error_exit = OnJpegError;
    err.Base.emit_message = OnJpegMessage;
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = err.Message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width == 0 || cinfo.image_height == 0 || cinfo.image_width > kMaxSide ||
        cinfo.image_height > kMaxSide) {
        jpeg_destroy_decompress(&cinfo);
        error = "image too large";
        return false;
    }
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    w = static_cast<int>(cinfo.output_width);
    h = static_cast<int>(cinfo.output_height);
    out.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + static_cast<size_t>(cinfo.output_scanline) * w * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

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
    if (bytes.size() >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        std::vector<uint8_t> pixels;
        std::string error;
        if (!DecodeJpeg(data, bytes.size(), w, h, pixels, error))
            return Error::From("cannot decode the JPEG image: " + error);
        Width = w;
        Height = h;
        Rgba = std::move(pixels);
        ++Version;
        return {};
    }
    if (!stbi_info_from_memory(data, static_cast<int>(bytes.size()), &w, &h, &channels))
        return Error::From(std::string("not a JPEG or PNG image: ") + stbi_failure_reason());
    // Bounded before decoding: a hostile header cannot make us allocate gigabytes.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return Error::From("image too large");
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
