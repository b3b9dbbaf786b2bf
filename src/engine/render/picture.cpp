// JPEG through libjpeg-turbo (the Debian stb_image JPEG reader overruns its
// Huffman tables on corrupt input), PNG through libpng (stb's grows its
// buffer for whatever a hostile stream inflates to).
#include "engine/render/picture.h"

#include "engine/storage/atomic_file.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <string>

namespace skv {

namespace {

// The length is tested first, since std::equal would read eight bytes whatever the span holds.
bool IsPng(std::span<const uint8_t> b) {
    static constexpr uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return b.size() >= 8 && std::equal(png, png + 8, b.begin());
}

bool IsJpeg(std::span<const uint8_t> b) {
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

// Compared as unsigned, before any cast to int, so a huge stated side cannot turn negative and
// slip through. At the limit, 8192 * 8192 * 4 is 268435456 bytes of pixels.
bool SideInRange(unsigned side) {
    return side > 0 && side <= static_cast<unsigned>(kMaxPictureSide);
}

// Base has to stay the first member: libjpeg knows only the jpeg_error_mgr pointer, and
// OnJpegError casts it back to the whole struct.
struct JpegError {
    jpeg_error_mgr Base;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return. The message is formatted before the jump,
// while the decoder's state still describes the error.
void OnJpegError(j_common_ptr info) {
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->Message);
    std::longjmp(e->Jump, 1);
}

// Replacing emit_message also means that corrupt data libjpeg can recover from still counts as a
// successful decode.
void OnJpegMessage(j_common_ptr, int) {} // warnings stay quiet

// Decodes into `out`, which the caller owns: no object with a destructor is
// created between setjmp and the last libjpeg call, so the jump is safe.
bool DecodeJpeg(std::span<const uint8_t> in, Picture& out, std::string& error) {
    // Zeroed so that jpeg_destroy_decompress finds a null memory manager if creation itself fails.
    jpeg_decompress_struct cinfo{};
    JpegError err{};
    // jpeg_std_error fills in all the default handlers, so the two replacements have to come after
    // it.
    cinfo.err = jpeg_std_error(&err.Base);
    err.Base.error_exit = OnJpegError;
    err.Base.emit_message = OnJpegMessage;
    // The first pass returns 0 and goes on; OnJpegError comes back here with 1. It is set before
    // jpeg_create_decompress because that call can already report an error. On failure `out` may
    // be partly filled.
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        error = err.Message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, in.data(), static_cast<unsigned long>(in.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Checked between reading the header and starting the decoder, before the pixel buffer is
    // sized from these numbers.
    if (!SideInRange(cinfo.image_width) || !SideInRange(cinfo.image_height)) {
        jpeg_destroy_decompress(&cinfo);
        error = "picture size out of range";
        return false;
    }
    // Must follow jpeg_read_header, which sets a default, and precede jpeg_start_decompress. Alpha
    // comes out as 255. libjpeg has no conversion from CMYK to this format, so such files end in
    // the error branch.
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    out.Width = static_cast<int>(cinfo.output_width);
    out.Height = static_cast<int>(cinfo.output_height);
    out.Rgba.resize(static_cast<size_t>(out.Width) * static_cast<size_t>(out.Height) * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        // output_scanline advances with each read, so the rows land one after another: at width
        // 100, row 3 starts at byte 1200.
        JSAMPROW row = out.Rgba.data() + static_cast<size_t>(cinfo.output_scanline) * out.Width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

ErrorOr<Picture> DecodePng(std::span<const uint8_t> in) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, in.data(), in.size()))
        return Error::From(std::string("not a picture: ") + image.message);
    if (!SideInRange(image.width) || !SideInRange(image.height)) {
        // Only this exit has to free the image itself; libpng releases it when beginning the read
        // fails, and after png_image_finish_read either way.
        png_image_free(&image);
        return Error::From("picture size out of range");
    }
    // Reading the header put the file's own format here. RGBA must replace it before
    // PNG_IMAGE_SIZE, which works out the buffer from the format.
    image.format = PNG_FORMAT_RGBA;
    Picture out;
    out.Width = static_cast<int>(image.width);
    out.Height = static_cast<int>(image.height);
    out.Rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.Rgba.data(), 0, nullptr))
        return Error::From(std::string("picture cannot be decoded: ") + image.message);
    return out;
}

} // namespace

// The signature picks the decoder, so other formats are refused before either library sees the
// bytes.
ErrorOr<Picture> DecodePicture(std::span<const uint8_t> encoded) {
    if (encoded.empty()) return Error::From("no picture bytes");
    if (IsPng(encoded)) return DecodePng(encoded);
    if (!IsJpeg(encoded)) return Error::From("not a JPEG or PNG picture");
    Picture out;
    std::string error;
    if (!DecodeJpeg(encoded, out, error)) return Error::From("picture cannot be decoded: " + error);
    return out;
}

ErrorOr<std::string> EncodePng(int width, int height, int channels,
                               std::span<const uint8_t> pixels) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide)
        return Error::From("picture size out of range");
    if (channels != 3 && channels != 4) return Error::From("PNG needs 3 or 4 channels");
    // Multiplied as size_t. A 2 by 2 RGB picture needs 12 bytes; a longer buffer is accepted and
    // its tail ignored.
    const size_t needed = static_cast<size_t>(width) * static_cast<size_t>(height) * channels;
    if (pixels.size() < needed) return Error::From("too few pixels for the picture's size");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With no output buffer this call only reports the size; the second call writes the data. The
    // zero row stride means tightly packed rows.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr))
        return Error::From(std::string("picture cannot be encoded: ") + image.message);
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr))
        return Error::From(std::string("picture cannot be encoded: ") + image.message);
    out.resize(size);
    return out;
}

ErrorOr<Picture> ReadPicture(const std::filesystem::path& file) {
    // A read error returns from here, while an empty result is reported below as a missing file.
    SKV_TRY_ASSIGN(auto bytes, storage::ReadWholeFile(file));
    if (!bytes) return Error::From("no such file: " + file.string());
    return DecodePicture({reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()});
}

} // namespace skv
