// Screen capture requests and their answers.
#include "engine/app/screen_capture.h"

#include <utility>

namespace skv {

void ScreenCapture::Fulfil(const Reader& read) {
    if (pending_.empty()) return;
    auto waiting = std::exchange(pending_, {});
    const ErrorOr<ScreenImage> image = read();
    for (auto& done : waiting)
        if (done) done(image);
}

ScreenImage ScreenCapture::Blank(glm::ivec2 size) {
    ScreenImage out;
    out.Size = size;
    out.Rgb.resize(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 3);
    // The window's clear colour, so a headless picture looks like an empty screen.
    for (size_t i = 0; i + 2 < out.Rgb.size(); i += 3) {
        out.Rgb[i] = 5;
        out.Rgb[i + 1] = 10;
        out.Rgb[i + 2] = 24;
    }
    return out;
}

} // namespace skv
