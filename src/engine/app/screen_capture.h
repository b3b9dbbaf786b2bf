// Screen capture for the game: a request made during a frame is answered once
// that frame is fully drawn. The window frontend reads its framebuffer; a run
// without one draws nothing, so the engine answers with a blank screen of the
// canvas size at the end of the frame.
#pragma once

#include "engine/base/error.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace skv {

struct ScreenImage {
    glm::ivec2 Size{0};
    std::vector<uint8_t> Rgb; // rows top to bottom, 3 bytes a pixel, no alpha
};

class ScreenCapture {
public:
    using Done = std::function<void(ErrorOr<ScreenImage>)>;
    using Reader = std::function<ErrorOr<ScreenImage>()>;

    // Game code: `done` runs on the main thread once this frame is drawn.
    void Request(Done done) { pending_.push_back(std::move(done)); }
    bool Pending() const { return !pending_.empty(); }

    // The frontend that draws the frames answers the requests itself.
    void SetFrontendDraws(bool draws) { frontendDraws_ = draws; }
    bool FrontendDraws() const { return frontendDraws_; }

    // Hands one reading of the screen to every request made so far.
    void Fulfil(const Reader& read);
    // The answer of a run that draws nothing: the canvas blank (the clear colour).
    static ScreenImage Blank(glm::ivec2 size);

private:
    std::vector<Done> pending_;
    bool frontendDraws_ = false;
};

} // namespace skv
