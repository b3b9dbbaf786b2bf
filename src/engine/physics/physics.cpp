// Rays, projection and box intersection (slab test in the box's local space).
#include "engine/physics/physics.h"

#include "engine/app/services.h"
#include "engine/scene/scene.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <limits>

namespace skv {

// Turns screen points into world rays and back, and picks the collider, tagged object or camera
// that answers a query. A pixel becomes a ray through the inverse of projection times view, and
// that ray is tested against boxes in their own local space. Raycast and TaggedObjectAt share
// IntersectBox and keep the smallest distance, which is in world units so that boxes of different
// scale compare fairly. No state is kept here between calls.
glm::mat4 Camera::View() const { return glm::inverse(Owner().WorldMatrix()); }

glm::mat4 Camera::Projection(glm::vec2 screenSize) const {
    // The floor of 1 keeps a screen of zero height from dividing by zero. On 540 by 960 the aspect
    // is 0.5625, so an OrthographicSize of 5 shows 2.8125 units to each side and 5 up and down.
    const float aspect = screenSize.x / std::max(screenSize.y, 1.0f);
    if (Orthographic) {
        const float h = OrthographicSize, w = h * aspect;
        return glm::ortho(-w, w, -h, h, Near, Far);
    }
    return glm::perspective(glm::radians(FieldOfView), aspect, Near, Far);
}

// Cameras look down their local -Z in this engine's convention (OpenGL's);
// a screen's y grows downwards.
Ray ScreenPointToRay(const Camera& camera, glm::vec2 screen, glm::vec2 screenSize) {
    // Pixels become -1..1 with y flipped: on 540 by 960, (0, 0) gives (-1, 1) and (270, 480) gives
    // (0, 0). Both sizes must be non-zero.
    const glm::vec2 ndc{2.0f * screen.x / screenSize.x - 1.0f,
                        1.0f - 2.0f * screen.y / screenSize.y};
    const glm::mat4 inv = glm::inverse(camera.Projection(screenSize) * camera.View());
    glm::vec4 nearP = inv * glm::vec4(ndc, -1.0f, 1.0f);
    glm::vec4 farP = inv * glm::vec4(ndc, 1.0f, 1.0f);
    // Under perspective the unprojected points carry a w other than 1, so they are world positions
    // only after this division. The ray starts on the near plane, so hit distances count from
    // there and not from the camera.
    nearP /= nearP.w;
    farP /= farP.w;
    return {glm::vec3(nearP), glm::normalize(glm::vec3(farP - nearP))};
}

glm::vec2 WorldToScreenPoint(const Camera& camera, glm::vec3 world, glm::vec2 screenSize) {
    glm::vec4 clip = camera.Projection(screenSize) * camera.View() * glm::vec4(world, 1.0f);
    clip /= clip.w;
    return {(clip.x + 1.0f) * 0.5f * screenSize.x, (1.0f - clip.y) * 0.5f * screenSize.y};
}

std::optional<float> IntersectBox(const BoxCollider& box, const Ray& ray) {
    const glm::mat4 toLocal = glm::inverse(box.Owner().WorldMatrix());
    const glm::vec3 o = glm::vec3(toLocal * glm::vec4(ray.Origin, 1.0f));
    // A w of 0 leaves out the box's translation. The result is deliberately not normalized: a step
    // t then means the same point on the local and the world ray.
    const glm::vec3 d = glm::vec3(toLocal * glm::vec4(ray.Direction, 0.0f));
    const glm::vec3 lo = box.Center - box.Size * 0.5f, hi = box.Center + box.Size * 0.5f;
    // Starting at 0 rejects boxes behind the origin and makes a ray that starts inside a box hit
    // at distance 0.
    float tmin = 0.0f, tmax = std::numeric_limits<float>::max();
    for (int i = 0; i < 3; ++i) {
        // Parallel to this pair of faces there is nothing to divide by; the ray can only hit if it
        // already runs between them.
        if (std::abs(d[i]) < 1e-9f) {
            if (o[i] < lo[i] || o[i] > hi[i]) return std::nullopt;
            continue;
        }
        float t1 = (lo[i] - o[i]) / d[i], t2 = (hi[i] - o[i]) / d[i];
        // A negative direction meets the high face first. With faces at -0.5 and 0.5, origin 5 and
        // direction -1, t1 is 5.5 and t2 is 4.5, so they swap to enter at 4.5 and leave at 5.5.
        if (t1 > t2) std::swap(t1, t2);
        tmin = std::max(tmin, t1);
        tmax = std::min(tmax, t2);
        if (tmin > tmax) return std::nullopt;
    }
    // Distance in world units along the world ray.
    const glm::vec3 localHit = o + d * tmin;
    const glm::vec3 worldHit = glm::vec3(box.Owner().WorldMatrix() * glm::vec4(localHit, 1.0f));
    return glm::length(worldHit - ray.Origin);
}

namespace {

// Visits parents before their children, in child order. An inactive object hides its whole branch,
// so callers need not check the ancestors.
template <typename Fn> void ForEachActive(GameObject& o, Fn&& fn) {
    if (!o.ActiveSelf()) return;
    fn(o);
    for (size_t i = 0; i < o.ChildCount(); ++i) ForEachActive(o.Child(i), fn);
}

} // namespace

std::optional<RaycastHit> Raycast(Scene& scene, const Ray& ray, float maxDistance) {
    std::optional<RaycastHit> best;
    ForEachActive(scene.Root(), [&](GameObject& o) {
        auto* box = o.GetComponent<BoxCollider>();
        if (!box || !box->Enabled()) return;
        auto t = IntersectBox(*box, ray);
        // On equal distances the object visited first stays. A hit at exactly maxDistance still
        // counts.
        if (!t || *t > maxDistance || (best && *t >= best->Distance)) return;
        best = RaycastHit{&o, box, *t, ray.Origin + ray.Direction * *t};
    });
    return best;
}

GameObject* TaggedObjectAt(Scene& scene, const Camera& camera, glm::vec2 screen,
                           std::string_view tag) {
    const glm::vec2 size =
        scene.HasServices() ? scene.GetServices().ScreenSize : glm::vec2{540, 960};
    const Ray ray = ScreenPointToRay(camera, screen, size);
    GameObject* best = nullptr;
    float nearest = 0.0f;
    // The tag lookup does not go through ForEachActive, so activity up the hierarchy and pending
    // destruction are checked here.
    for (GameObject* o : scene.FindAllWithTag(tag)) {
        if (!o->ActiveInHierarchy() || o->IsPendingDestroy()) continue;
        auto* box = o->GetComponent<BoxCollider>();
        if (!box || !box->Enabled()) continue;
        auto t = IntersectBox(*box, ray);
        if (!t || (best && *t >= nearest)) continue;
        best = o;
        nearest = *t;
    }
    return best;
}

Camera* MainCamera(Scene& scene) {
    Camera* first = nullptr;
    Camera* main = nullptr;
    ForEachActive(scene.Root(), [&](GameObject& o) {
        auto* c = o.GetComponent<Camera>();
        if (!c || !c->Enabled()) return;
        if (!first) first = c;
        if (c->Main && !main) main = c;
    });
    // The first enabled camera marked Main wins, then the first enabled one in walk order; null
    // when there is none.
    return main ? main : first;
}

} // namespace skv
