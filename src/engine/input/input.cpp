// Input state bookkeeping.
#include "engine/input/input.h"

#include <utility>

namespace skv {

// Gathers input between frames and publishes it as a snapshot. Producers update live and pending
// fields and append to the event queue; BeginFrame moves the pending part into the fields that
// readers see and resets it.
void Input::PointerDown(glm::vec2 screen) {
    pointerHeld_ = true;
    pointer_ = screen;
    // With two presses before one frame, the first position is kept.
    if (!pressPending_) pressPendingAt_ = screen;
    pressPending_ = true;
    events_.push_back({PointerEvent::Down, screen});
}

void Input::PointerMove(glm::vec2 screen) {
    pointer_ = screen;
    events_.push_back({PointerEvent::Move, screen});
}

void Input::PointerUp(glm::vec2 screen) {
    pointerHeld_ = false;
    pointer_ = screen;
    events_.push_back({PointerEvent::Up, screen});
}

void Input::SetKey(Key key, bool held) {
    const int k = static_cast<int>(key);
    if (held) {
        // Repeats of a held key are not new presses. A key pressed and released between frames
        // still counts, since the release leaves pressedPending_ alone.
        if (!keys_.contains(k)) pressedPending_.insert(k);
        keys_.insert(k);
    } else {
        keys_.erase(k);
    }
}

void Input::SetTouches(std::vector<Touch> touches) {
    for (Touch& t : touches)
        for (const Touch& old : touches_)
            if (old.Id == t.Id) t.DeltaPosition += old.DeltaPosition;
    touches_ = std::move(touches);
}

void Input::TypeText(const std::string& utf8) { text_ += utf8; }

void Input::BeginFrame() {
    pressed_ = std::exchange(pressedPending_, {});
    frameScroll_ = std::exchange(scroll_, 0.0f);
    frameScrollAt_ = std::exchange(scrollAt_, std::nullopt);
    frameTouches_ = touches_;
    for (Touch& t : touches_) t.DeltaPosition = {0.0f, 0.0f};
    pressThisFrame_ = std::exchange(pressPending_, false);
    pressAt_ = pressPendingAt_;
    pressTakenByUi_ = false;
}

} // namespace skv
