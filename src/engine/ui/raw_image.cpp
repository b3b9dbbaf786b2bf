// RawImage: pixel storage and JPEG/PNG decoding.
#include "engine/ui/raw_image.h"

#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/resources/resources.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

#include <png.h>
#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <limits>

namespace skv {

namespace {

uint64_t NextVersion() {
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

// Decoded pictures larger than this are refused: a hostile download must not
// make the client allocate without bound.
constexpr unsigned kMaxSide = 8192;

// Only the two formats pictures come in; stb would try many more.
bool IsPng(std::span<const uint8_t> b) {
    static constexpr uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return b.size() >= 8 && std::equal(png, png + 8, b.begin());
}

bool IsJpeg(std::span<const uint8_t> b) {
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

} // namespace

ErrorOr<void> RawImage::SetPixels(int width, int height, std::vector<uint8_t> rgba) {
    if (width <= 0 || height <= 0 || static_cast<unsigned>(width) > kMaxSide ||
        static_cast<unsigned>(height) > kMaxSide)
        return Error::From("picture size out of range");
    if (rgba.size() != static_cast<size_t>(width) * height * 4)
        return Error::From("pixel buffer does not match the picture size");
    width_ = width;
    height_ = height;
    pixels_ = std::move(rgba);
    version_ = NextVersion();
    return {};
}

// PNG through libpng, whose decoder never inflates more than the picture's
// rows (stb's grows its buffer for whatever a hostile file inflates to).
ErrorOr<void> RawImage::DecodePng(std::span<const uint8_t> encoded) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, encoded.data(), encoded.size()))
        return Error::From(std::string("not a picture: ") + image.message);
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide ||
        image.height > kMaxSide) {
        png_image_free(&image);
        return Error::From("picture size out of range");
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr))
        return Error::From(std::string("picture cannot be decoded: ") + image.message);
    return SetPixels(static_cast<int>(image.width), static_cast<int>(image.height),
                     std::move(rgba));
}

ErrorOr<void> RawImage::LoadImage(std::span<const uint8_t> encoded) {
    if (encoded.empty() || encoded.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return Error::From("no picture bytes");
    if (IsPng(encoded)) return DecodePng(encoded);
    if (!IsJpeg(encoded)) return Error::From("not a JPEG or PNG picture");
    int w = 0, h = 0, channels = 0;
    const int length = static_cast<int>(encoded.size());
    if (!stbi_info_from_memory(encoded.data(), length, &w, &h, &channels))
        return Error::From(std::string("not a picture: ") + stbi_failure_reason());
    if (w <= 0 || h <= 0 || static_cast<unsigned>(w) > kMaxSide ||
        static_cast<unsigned>(h) > kMaxSide)
        return Error::From("picture size out of range");
    unsigned char* data = stbi_load_from_memory(encoded.data(), length, &w, &h, &channels, 4);
    if (!data)
        return Error::From(std::string("picture cannot be decoded: ") + stbi_failure_reason());
    std::vector<uint8_t> rgba(data, data + static_cast<size_t>(w) * h * 4);
    stbi_image_free(data);
    return SetPixels(w, h, std::move(rgba));
}

void RawImage::Awake() {
    if (Source.empty() || !GetScene().HasServices() || !GetScene().GetServices().Assets) return;
    auto path = GetScene().GetServices().Assets->Resolve(Source);
    if (path.IsError()) return;
    std::ifstream in(*path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    if (auto loaded = LoadImage(bytes); loaded.IsError())
        SKV_LOG_WARN("{}: picture \"{}\" not loaded: {}", Owner().Path(), Source,
                     loaded.GetError().Message);
}

void RawImage::Clear() {
    width_ = height_ = 0;
    pixels_.clear();
    version_ = NextVersion();
}

} // namespace skv
