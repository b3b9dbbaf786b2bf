// RawImage: pixel storage and JPEG/PNG decoding.
#include "engine/ui/raw_image.h"

#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/render/picture.h"
#include "engine/resources/resources.h"
#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <atomic>

namespace skv {

namespace {

// Holds one picture's pixels and replaces them as a whole, from raw RGBA, encoded bytes or an
// asset path. Each of these ends in SetPixels, which checks before it changes anything, so a
// refused picture leaves the old one in place. Each accepted picture and each Clear takes a number
// from one process-wide atomic counter; the first is 1, so 0 remains the mark of an image never
// set.
uint64_t NextVersion() {
    static std::atomic<uint64_t> counter{0};
    return ++counter;
}

} // namespace

ErrorOr<void> RawImage::SetPixels(int width, int height, std::vector<uint8_t> rgba) {
    if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide)
        return Error::From("picture size out of range");
    // Four bytes a pixel: a 2 by 3 picture needs exactly 24.
    if (rgba.size() != static_cast<size_t>(width) * height * 4)
        return Error::From("pixel buffer does not match the picture size");
    width_ = width;
    height_ = height;
    pixels_ = std::move(rgba);
    version_ = NextVersion();
    return {};
}

ErrorOr<void> RawImage::LoadImage(std::span<const uint8_t> encoded) {
    SKV_TRY_ASSIGN(auto picture, DecodePicture(encoded));
    return SetPixels(picture.Width, picture.Height, std::move(picture.Rgba));
}

void RawImage::Awake() {
    if (Source.empty() || !GetScene().HasServices() || !GetScene().GetServices().Assets) return;
    auto path = GetScene().GetServices().Assets->Resolve(Source);
    if (path.IsError()) return;
    // The lambda returns ErrorOr, which Awake cannot, so a failed read and a refused size both
    // reach the one warning below.
    auto load = [&]() -> ErrorOr<void> {
        SKV_TRY_ASSIGN(auto picture, ReadPicture(*path));
        return SetPixels(picture.Width, picture.Height, std::move(picture.Rgba));
    };
    if (auto loaded = load(); loaded.IsError())
        SKV_LOG_WARN("{}: picture \"{}\" not loaded: {}", Owner().Path(), Source,
                     loaded.GetError().Message);
}

void RawImage::Clear() {
    width_ = height_ = 0;
    pixels_.clear();
    version_ = NextVersion();
}

} // namespace skv
