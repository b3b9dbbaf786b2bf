// Routes pointer events, typed text and the keyboard to the UI: the topmost
// raycast target under the pointer takes the press; a release over the same
// button clicks it; a press on an input field focuses it. Keys: Escape clicks
// the topmost back button on screen (closing its dialog or panel), Tab and
// Shift+Tab move the focus through the fields of a form, Enter clicks the
// form's submit button.
#pragma once

#include "engine/input/input.h"

#include <glm/glm.hpp>

namespace skv {

class GameObject;
class InputField;
class Scene;

// The topmost object under `screen` that takes pointer events (a Button, an
// InputField or an Image marked as raycast target), in draw order.
GameObject* UiHitTest(Scene& scene, glm::vec2 screen);

class UiInput {
public:
    // Consumes this frame's pointer events and typed text. Returns true when
    // the pointer went to the UI (game code should not treat it as a map tap).
    bool Process(Scene& scene, Input& input);

    bool PointerOverUi() const { return overUi_; }

private:
    void Keys(Scene& scene, Input& input, InputField* editing);

    uint64_t pressedId_ = 0;
    bool overUi_ = false;
};

} // namespace skv
