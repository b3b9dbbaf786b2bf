// The ghost's model in the battle: what the package loader does to the model
// it built, so the battle can drive it.
#pragma once

#include "engine/anim/animator.h"
#include "engine/base/error.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace skv {

class Connection;
class GameObject;

// The model's root bone's box collider (the bone's local units).
inline constexpr glm::vec3 kGhostColliderCenter{0.1663897f, -0.2235625f, -0.01605725f};
inline constexpr glm::vec3 kGhostColliderSize{1.979645f, 1.169376f, 0.9678855f};
// Where the model is made, before the battle moves it.
inline constexpr glm::vec3 kGhostModelPosition{500.0f, -4.3f, 65.0f};

// Gives `model` its animator with the controller's states (leaving the final
// state ends the battle), the hit effect and the collider on "Joints/Root_M",
// and records it as the battle's model: SkelvoraBattleScene, the animator,
// Root_M, BundleReady. A model without the bone or the plan's state is refused.
// Reads the package bytes, makes the model named `package` and wires it as
// above with the package's controller `package`_controller; the package is
// kept in `bundle`. The reason when the bytes or the model will not do.
ErrorOr<void> BuildBattleModel(Connection& c, const std::string& package,
                               std::span<const std::uint8_t> bytes);

ErrorOr<void> WireBattleModel(Connection& c, GameObject& model, std::vector<AnimState> states,
                              const std::string& finalState);

} // namespace skv
