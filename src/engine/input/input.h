// Pointer, touch and keyboard state for one frame, fed by the window's events or
// by a script. Game code reads it; it never sees where the input came from.
#pragma once

#include <glm/glm.hpp>

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace skv {

enum class Key { Up, Down, Left, Right, W, A, S, D, Escape, Enter, Backspace, Tab, F12, Shift };

struct Touch {
    int Id = 0;
    glm::vec2 Position{0.0f};
    glm::vec2 DeltaPosition{0.0f};
};

enum class PointerEvent { Down, Move, Up };

class Input {
public:
    // Producers (window frontend, script runner).
    void PointerDown(glm::vec2 screen);
    void PointerMove(glm::vec2 screen);
    void PointerUp(glm::vec2 screen);
    void SetKey(Key key, bool held);
    void TypeText(const std::string& utf8);
    // The fingers down now. A touch that was already down keeps the movement
    // it made since the last frame: its DeltaPosition adds to what it had.
    void SetTouches(std::vector<Touch> touches);
    // The wheel (or a pinch); `at` is where the pointer stood when the wheel
    // turned (a pinch has no such point).
    void Scroll(float amount, std::optional<glm::vec2> at = std::nullopt) {
        scroll_ += amount;
        if (at) scrollAt_ = at;
    }

    // Readers.
    bool PointerHeld() const { return pointerHeld_; }
    glm::vec2 PointerPosition() const { return pointer_; }
    bool KeyHeld(Key key) const { return keys_.contains(static_cast<int>(key)); }
    bool KeyPressedThisFrame(Key key) const { return pressed_.contains(static_cast<int>(key)); }
    // This frame's touches, each with its movement since the last frame.
    const std::vector<Touch>& Touches() const { return frameTouches_; }
    // Whether the pointer went down since the last frame and no UI element
    // took the press: a tap on the world. `at` gets where it went down.
    bool WorldPressThisFrame(glm::vec2* at = nullptr) const {
        if (at) *at = pressAt_;
        return pressThisFrame_ && !pressTakenByUi_;
    }
    // The UI's hit test took this frame's press.
    void MarkPressTakenByUi() { pressTakenByUi_ = true; }
    float ScrollThisFrame() const { return frameScroll_; }
    // Where this frame's wheel turned, if it was a wheel.
    std::optional<glm::vec2> ScrollAt() const { return frameScrollAt_; }
    // The UI used this frame's wheel: nothing else reads it.
    void TakeScroll() { frameScroll_ = 0.0f; }

    // The frame loop consumes the queued pointer events and typed text.
    struct Event {
        PointerEvent Kind;
        glm::vec2 Position;
    };
    std::vector<Event> TakePointerEvents() { return std::exchange(events_, {}); }
    std::string TakeText() { return std::exchange(text_, {}); }
    // Called by the loop at the start of each frame.
    void BeginFrame();

private:
    bool pointerHeld_ = false;
    glm::vec2 pointer_{0.0f};
    std::unordered_set<int> keys_;
    std::unordered_set<int> pressed_;
    std::unordered_set<int> pressedPending_;
    std::vector<Touch> touches_;      // as the producers left them
    std::vector<Touch> frameTouches_; // what this frame reads
    std::vector<Event> events_;
    std::string text_;
    float scroll_ = 0.0f;
    bool pressPending_ = false, pressThisFrame_ = false, pressTakenByUi_ = false;
    glm::vec2 pressPendingAt_{0.0f}, pressAt_{0.0f};
    float frameScroll_ = 0.0f;
    std::optional<glm::vec2> scrollAt_, frameScrollAt_;
};

} // namespace skv
