// Layout of a UI object: anchors in its parent's rect (0..1, y down) plus pixel
// offsets, the model a 2D renderer and the hit test share.
#pragma once

#include "engine/scene/component.h"

#include <glm/glm.hpp>

namespace skv {

struct Rect {
    glm::vec2 Min{0.0f};
    glm::vec2 Max{0.0f};
    glm::vec2 Size() const { return Max - Min; }
    glm::vec2 Center() const { return (Min + Max) * 0.5f; }
    bool Contains(glm::vec2 p) const {
        return p.x >= Min.x && p.x <= Max.x && p.y >= Min.y && p.y <= Max.y;
    }
};

class RectTransform final : public Component {
public:
    SKV_COMPONENT(RectTransform)

    glm::vec2 AnchorMin{0.0f};
    glm::vec2 AnchorMax{1.0f};
    glm::vec2 OffsetMin{0.0f}; // left, top
    glm::vec2 OffsetMax{0.0f}; // right, bottom (negative insets)

    // The screen rect, from the nearest ancestor RectTransform or the canvas.
    Rect ScreenRect() const;
};

// The screen rect of an object: its RectTransform's, or the canvas for objects
// without one.
Rect ScreenRectOf(const GameObject& object);

} // namespace skv
