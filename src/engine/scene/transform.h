// Local placement of a GameObject relative to its parent.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace skv {

struct Transform {
    glm::vec3 LocalPosition{0.0f};
    glm::quat LocalRotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 LocalScale{1.0f};

    glm::mat4 LocalMatrix() const;
};

// Rotation from Euler angles in degrees, applied z, then x, then y (the order a
// game engine's Euler helper uses).
glm::quat EulerDegrees(float x, float y, float z);

} // namespace skv
