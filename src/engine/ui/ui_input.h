// Routes pointer events and typed text to the UI: the topmost raycast target
// under the pointer takes the press; a release over the same button clicks it;
// a press on an input field focuses it.
#pragma once

#include "engine/input/input.h"

#include <glm/glm.hpp>

namespace skv {

class GameObject;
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
    uint64_t pressedId_ = 0;
    bool overUi_ = false;
};

} // namespace skv
