// Cameras, box colliders and rays through a screen point.
#pragma once

#include "engine/scene/component.h"

#include <glm/glm.hpp>

#include <optional>
#include <string_view>

namespace skv {

class Scene;

class Camera final : public Component {
public:
    SKV_COMPONENT(Camera)
    bool Orthographic = true;
    float OrthographicSize = 5.0f; // half the view height in world units
    float FieldOfView = 60.0f;     // vertical, degrees
    float Near = 0.3f;
    float Far = 1000.0f;
    bool Main = false;

    // View and projection for a screen of the given size (pixels).
    glm::mat4 View() const;
    glm::mat4 Projection(glm::vec2 screenSize) const;
};

class BoxCollider final : public Component {
public:
    SKV_COMPONENT(BoxCollider)
    glm::vec3 Center{0.0f};
    glm::vec3 Size{1.0f};
};

struct Ray {
    glm::vec3 Origin;
    glm::vec3 Direction; // unit length
};

struct RaycastHit {
    GameObject* Object = nullptr;
    BoxCollider* Collider = nullptr;
    float Distance = 0.0f;
    glm::vec3 Point{0.0f};
};

// A ray from `camera` through a screen point (pixels, y down).
Ray ScreenPointToRay(const Camera& camera, glm::vec2 screen, glm::vec2 screenSize);
// Where a world point lands on the screen (pixels, y down).
glm::vec2 WorldToScreenPoint(const Camera& camera, glm::vec3 world, glm::vec2 screenSize);

// The nearest active collider the ray hits within maxDistance.
std::optional<RaycastHit> Raycast(Scene& scene, const Ray& ray, float maxDistance = 1e6f);
// The intersection of a ray with one collider.
std::optional<float> IntersectBox(const BoxCollider& box, const Ray& ray);
// The nearest active object tagged `tag` whose enabled box the ray from
// `camera` through a screen point meets (taps on tagged markers), or null.
GameObject* TaggedObjectAt(Scene& scene, const Camera& camera, glm::vec2 screen,
                           std::string_view tag);

// The camera marked Main (or the first active camera).
Camera* MainCamera(Scene& scene);

} // namespace skv
