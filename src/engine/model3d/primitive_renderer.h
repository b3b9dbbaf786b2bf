// A plain coloured box or sphere centred on its object (bullets, simple
// props), drawn by the window under a perspective camera.
#pragma once

#include "engine/scene/component.h"
#include "engine/ui/widgets.h"

#include <glm/glm.hpp>

namespace skv {

enum class PrimitiveShape { Box, Sphere };

class PrimitiveRenderer final : public Component {
public:
    SKV_COMPONENT(PrimitiveRenderer)

    PrimitiveShape Shape = PrimitiveShape::Box;
    Color Tint = colors::White;
    glm::vec3 Size{1.0f}; // local units: the box's edges, the sphere's diameter
};

} // namespace skv
