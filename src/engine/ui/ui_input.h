// Routes pointer events, typed text and the keyboard to the UI: the topmost
// raycast target under the pointer takes the press; a release over the same
// button clicks it; a press on an input field focuses it. Keys: Escape clicks
// the topmost back button on screen (closing its dialog or panel), Tab and
// Shift+Tab move the focus through the fields of a form, Enter clicks the
// form's submit button. A press inside a ScrollRect that moves further than
// kDragStart becomes a drag: the content follows the pointer and the pressed
// button is not clicked; the wheel over a ScrollRect scrolls it.
#pragma once

#include "engine/input/input.h"

#include <glm/glm.hpp>

namespace skv {

class GameObject;
class InputField;
class Scene;
class ScrollRect;

// The topmost object under `screen` that takes pointer events (a Button, an
// InputField or an Image marked as raycast target), in draw order.
GameObject* UiHitTest(Scene& scene, glm::vec2 screen);

class UiInput {
public:
    // Consumes this frame's pointer events and typed text. Returns true when
    // the pointer went to the UI (game code should not treat it as a map tap).
    bool Process(Scene& scene, Input& input);

    bool PointerOverUi() const { return overUi_; }

    // Canvas units a press moves before it is a drag.
    static constexpr float kDragStart = 8.0f;

private:
    void Keys(Scene& scene, Input& input, InputField* editing);
    ScrollRect* Dragged(Scene& scene) const;

    uint64_t pressedId_ = 0;
    uint64_t scrollId_ = 0; // the scroll view under the press
    bool dragging_ = false;
    glm::vec2 pressAt_{0.0f}, dragFrom_{0.0f};
    bool overUi_ = false;
};

} // namespace skv
