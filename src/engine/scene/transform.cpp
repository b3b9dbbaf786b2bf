// Transform matrices and Euler helpers.
#include "engine/scene/transform.h"

#include <glm/gtc/matrix_transform.hpp>

namespace skv {

// Builds translation * rotation * scale, so a point is scaled first, then turned, then moved;
// EulerDegrees makes quaternions for the rotation part.
glm::mat4 Transform::LocalMatrix() const {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), LocalPosition);
    m *= glm::mat4_cast(LocalRotation);
    return glm::scale(m, LocalScale);
}

glm::quat EulerDegrees(float x, float y, float z) {
    const glm::quat qx = glm::angleAxis(glm::radians(x), glm::vec3(1, 0, 0));
    const glm::quat qy = glm::angleAxis(glm::radians(y), glm::vec3(0, 1, 0));
    const glm::quat qz = glm::angleAxis(glm::radians(z), glm::vec3(0, 0, 1));
    // The rightmost factor acts first: with x = 90 and z = 90, (1,0,0) turns to (0,1,0), then
    // (0,0,1).
    return qy * qx * qz;
}

} // namespace skv
