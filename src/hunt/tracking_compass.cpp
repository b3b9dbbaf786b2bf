// The frame loop's compass step: while tracking, the compass turns towards
// the tracked ghost.
#include "core/connection.h"

#include "engine/scene/scene.h"
#include <algorithm>

namespace skv {

void Connection::StepCompass(float dt) {
    if (!Battle.TrackGhost || Battle.HasVisual || Battle.NotFlatMobile) return;
    GameObject* compass = Ref("Compass");
    if (!compass) return;
    auto& rotation = compass->GetTransform().LocalRotation;
    const glm::quat target = EulerDegrees(90.0f, 0.0f, static_cast<float>(Ghosts.Heading));
    rotation = glm::slerp(rotation, target, std::min(dt, 1.0f));
}

} // namespace skv
