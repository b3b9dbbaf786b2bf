// The battle scene's components and the map's marker scale keepers.
#include "hunt/battle_components.h"

#include "core/connection.h"
#include "engine/base/log.h"
#include "engine/model3d/particle_effect.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"

#include <glm/gtc/matrix_inverse.hpp>

#include <cmath>
#include <string_view>

namespace skv {

namespace {
// How fast the rig turns towards the device's attitude (per second).
constexpr float kGyroLerp = 12.0f;
// The pitch window in which the first player finds the ghost.
constexpr float kLevelLow = 5.0f;
// Pitch wraps at 360, so level is two ranges, 0 to 5 and 350 to 360: 355 passes, 20 does not.
constexpr float kLevelHigh = 350.0f;

// FireBullet starts each bullet at its Target, so a collider tagged "GunTarget" there must not
// count as a hit on the ghost.
bool IgnoredByBullets(std::string_view tag) {
    return tag == "LaserBullet" || tag == "Blood" || tag == "GunTarget";
}
} // namespace

// --- helpers ---

void SetParentKeepWorld(GameObject& child, GameObject& parent) {
    // The world pose has to be read before SetParent, because it is computed through the old
    // parent. Scale is not compensated: under a scaled parent the child's size in the world
    // changes.
    const glm::vec3 position = child.WorldPosition();
    const glm::quat rotation = child.WorldRotation();
    child.SetParent(parent);
    Transform& t = child.GetTransform();
    t.LocalPosition = glm::vec3(glm::inverse(parent.WorldMatrix()) * glm::vec4(position, 1.0f));
    t.LocalRotation = glm::normalize(glm::inverse(parent.WorldRotation()) * rotation);
}

float EffectDuration(const GameObject& effect) {
    if (auto* own = effect.GetComponent<ParticleEffect>()) return own->Duration;
    if (effect.ChildCount() > 0)
        if (auto* first = effect.Child(0).GetComponent<ParticleEffect>()) return first->Duration;
    return 1.0f;
}

GameObject& SpawnEffect(Scene& scene, const GameObject& effect, GameObject& parent,
                        glm::vec3 worldPosition, glm::quat worldRotation) {
    GameObject& copy = scene.Instantiate(effect, parent);
    copy.SetActive(true);
    Transform& t = copy.GetTransform();
    // The inverse of the parent's matrix turns the world point into the parent's local space,
    // where LocalPosition is measured.
    t.LocalPosition =
        glm::vec3(glm::inverse(parent.WorldMatrix()) * glm::vec4(worldPosition, 1.0f));
    t.LocalRotation = glm::normalize(glm::inverse(parent.WorldRotation()) * worldRotation);
    copy.AddComponent<TimedDestroy>().Seconds = EffectDuration(copy);
    return copy;
}

// --- Gyro ---

float Gyro::PitchDegrees(const glm::quat& worldRotation) {
    // Rotations are y * x * z: the x angle is read off the local +z axis.
    const glm::vec3 forward = worldRotation * glm::vec3(0.0f, 0.0f, 1.0f);
    // The clamp keeps a rounding error just above 1 from making asin return NaN. A forward.y of
    // 0.5 gives -30, which becomes 330; results lie in 0 to 90 or 270 to 360.
    float x = glm::degrees(std::asin(std::clamp(-forward.y, -1.0f, 1.0f)));
    if (x < 0.0f) x += 360.0f;
    return x;
}

void Gyro::Awake() {
    // glm's constructor takes w first, so this is w 0, z 1: a half turn about z.
    rot = glm::quat(0.0f, 0.0f, 0.0f, 1.0f);
    if (gyro) Owner().GetTransform().LocalRotation = gyro() * rot;
    // The AR view's frame-rate hint is the platform's own here: nothing to change.
    FirstCameraLoad = true;
}

// Reports whether an attitude source is set. GamerHasVisual turns GyroEnabled on itself when this
// returns false, because Update does nothing at all while it is off, not even the visual report.
bool Gyro::EnableGyro() {
    GyroEnabled = static_cast<bool>(gyro);
    return GyroEnabled;
}

void Gyro::Update(float dt) {
    if (!GyroEnabled) return;
    Transform& t = Owner().GetTransform();
    if (gyro) {
        const glm::quat goal = gyro() * rot;
        // A component-wise lerp, normalised, as the engine's quaternion lerp.
        glm::quat from = t.LocalRotation;
        // A quaternion and its negative are the same rotation; flipping the sign makes the blend
        // take the shorter way round.
        if (glm::dot(from, goal) < 0.0f) from = -from;
        // At 60 frames a second f is 0.2, a fifth of the remaining way; from a twelfth of a second
        // up it is 1 and the rig jumps to the goal.
        const float f = std::clamp(dt * kGyroLerp, 0.0f, 1.0f);
        t.LocalRotation = glm::normalize(
            glm::quat(from.w + (goal.w - from.w) * f, from.x + (goal.x - from.x) * f,
                      from.y + (goal.y - from.y) * f, from.z + (goal.z - from.z) * f));
    }
    if (YouAreSecond) {
        ReplaceSkelvora(true);
        YouAreSecond = false;
        return;
    }
    if (FirstCameraLoad) {
        const float pitch = PitchDegrees(Owner().WorldRotation());
        if (pitch <= kLevelLow || pitch >= kLevelHigh) {
            ReplaceSkelvora(false);
            FirstCameraLoad = false;
        }
    }
    // Tested before keep_for_some_time is turned into sawit below, so a ghost found in this frame
    // is reported in the next one at the earliest.
    if (sawit) {
        ++VisualReports;
        if (MePlayer) MePlayer->SendGamerHasVisual();
        sawit = false;
        check_snap = true;
    }
    if (keep_for_some_time) {
        sawit = true;
        keep_for_some_time = false;
    }
}

void Gyro::ReplaceSkelvora(bool you_are_second) {
    SKV_LOG_INFO("AR camera: the ghost is in view{}", you_are_second ? " (second hunter)" : "");
    // GamerHasVisual hangs the model on the camera, where it turns with the phone. Under the
    // container it keeps its place while the camera looks around.
    if (Skelvora && !Skelvora->IsPendingDestroy()) {
        if (!you_are_second) Skelvora->SetActive(true);
        if (cameraContainer) SetParentKeepWorld(*Skelvora, *cameraContainer);
        skelvora_positoin = Skelvora->WorldPosition();
    }
    keep_for_some_time = true;
}

void Gyro::SetScaleAndEnergyBar(float energy) {
    GhostEnergy = MaxEnergy = energy;
    GhostE = static_cast<int>(std::lround(energy));
    // The bar's share of one energy point: 20 energy gives 0.05. Zero energy makes this infinite,
    // and ScaledBar shows a scale that is not finite as an empty bar.
    scaleParm = 1.0f / energy;
    if (RedBar) RedBar->GetTransform().LocalScale = {1.0f, 1.0f, 1.0f};
    scale = 1.0f;
}

// A positive v is the energy left and sets the bar outright; zero or less takes off one point.
// With 20 energy, 15 gives 1 - 5 * 0.05 = 0.75, and a following 0 gives 0.70.
void Gyro::AdjustRedBar(float v) {
    // Not clamped: the server's values and the own hits say what it shows.
    if (v > 0.0f)
        scale = 1.0f - (GhostEnergy - v) * scaleParm;
    else
        scale -= scaleParm;
    if (RedBar) RedBar->GetTransform().LocalScale = {scale, 1.0f, 1.0f};
}

// --- Attack ---

OperationTable Attack::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(Attack, FireBullet)};
    return kTable;
}

void Attack::FireBullet() {
    GameObject* bullet = Refs.Get(*this, "Bullet");
    GameObject* base = Refs.Get(*this, "LaserBase");
    if (!bullet || !base || !Target || Target->IsPendingDestroy()) return;
    ++Fired;
    GameObject& copy = GetScene().Instantiate(*bullet, *base);
    Transform& t = copy.GetTransform();
    // The bullet hangs under LaserBase but starts at the Target, so the Target's world pose is
    // converted to LaserBase's space.
    t.LocalPosition =
        glm::vec3(glm::inverse(base->WorldMatrix()) * glm::vec4(Target->WorldPosition(), 1.0f));
    t.LocalRotation = glm::normalize(glm::inverse(base->WorldRotation()) * Target->WorldRotation());
    copy.SetActive(true);
}

// --- LaserBullet ---

void LaserBullet::OnEnable() { age_ = 0.0f; }

// A spent or expired bullet is switched off, not destroyed; OnEnable resets its age if it is
// switched on again.
void LaserBullet::Update(float dt) {
    age_ += dt;
    if (age_ >= Lifetime) {
        Owner().SetActive(false);
        return;
    }
    const glm::vec3 from = Owner().WorldPosition();
    const glm::vec3 ahead = glm::normalize(Owner().WorldRotation() * glm::vec3(0.0f, 0.0f, -1.0f));
    const float step = speed * dt;
    // Swept: the whole way of this frame, so a fast bullet cannot pass the
    // ghost between two frames. Colliders it ignores are stepped past.
    Ray ray{from, ahead};
    float travelled = 0.0f;
    // At speed 40 and 60 frames a second the sweep covers about 0.67 units. The limit of eight
    // casts bounds the work when ignored colliders overlap.
    for (int tries = 0; tries < 8; ++tries) {
        auto hit = Raycast(GetScene(), ray, step - travelled);
        if (!hit) break;
        if (IgnoredByBullets(hit->Object->Tag())) {
            // The small extra distance moves the origin past the surface just found, so that the
            // next cast does not meet it again.
            const float skip = hit->Distance + 1e-3f;
            travelled += skip;
            ray.Origin += ahead * skip;
            continue;
        }
        GameObject* player = Refs.Get(*this, "MePlayer");
        if (auto* c = player ? player->GetComponent<Connection>() : nullptr) c->SendGhostShoot();
        if (GameObject* effect = Refs.Get(*this, "HitEffect"); effect && Owner().Parent())
            SpawnEffect(GetScene(), *effect, *Owner().Parent(), hit->Point,
                        glm::quatLookAt(ahead, glm::vec3(0.0f, 1.0f, 0.0f)));
        Owner().SetActive(false);
        return;
    }
    Transform& t = Owner().GetTransform();
    GameObject* parent = Owner().Parent();
    // Measured from the frame's starting point, not from the ray's moved origin, so skipped
    // colliders do not change how far the bullet flies.
    const glm::vec3 to = from + ahead * step;
    t.LocalPosition =
        parent ? glm::vec3(glm::inverse(parent->WorldMatrix()) * glm::vec4(to, 1.0f)) : to;
}

// --- HitByFeelowAttackers ---

void HitByFeelowAttackers::MyFellowAttackersHitGhost() { ShowHit(); }
void HitByFeelowAttackers::ShowGhostHitForViewers() { ShowHit(); }

void HitByFeelowAttackers::ShowHit() {
    // Counted even when there is no template to show.
    ++EffectsShown;
    if (!Blood) return;
    SpawnEffect(GetScene(), *Blood, Owner(), Owner().WorldPosition(), Owner().WorldRotation());
}

// --- ScaledBar ---

void ScaledBar::Update(float) {
    if (auto* image = Owner().GetComponent<Image>()) {
        // AdjustRedBar leaves its scale unclamped, so the limit to 0 to 1 is applied here.
        const float x = Owner().GetTransform().LocalScale.x;
        image->FillAmount = std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f;
    }
}

// --- TimedDestroy ---

void TimedDestroy::Update(float dt) {
    age_ += dt;
    if (age_ >= Seconds && !Owner().IsPendingDestroy()) GetScene().Destroy(Owner());
}

// --- MarkerAspect ---

void MarkerAspect::Start() {
    GameObject* mycam = GetScene().FindWithTagOrNull("MainCamera");
    camera_ = mycam ? mycam->GetComponent<Camera>() : nullptr;
    initScale = Owner().GetTransform().LocalScale;
}

void MarkerAspect::Update(float) {
    Camera* camera = camera_;
    // lastOrthoSize starts at -1, which no real camera size equals, so the first update always
    // sets the marker up.
    if (!camera || camera->OrthographicSize == lastOrthoSize) return;
    Transform& t = Owner().GetTransform();
    const glm::vec3 forward = t.LocalRotation * glm::vec3(0.0f, 0.0f, 1.0f);
    // Only the heading is kept from the present rotation; the tilt comes from the subclass.
    const float y = glm::degrees(std::atan2(forward.x, forward.z));
    t.LocalRotation = EulerDegrees(TiltDegrees(), y, 0.0f);
    // Always computed from the initial scale, so repeated zooming does not pile up errors: at size
    // 1198.7 the marker is twice as large.
    t.LocalScale = initScale * (camera->OrthographicSize / ReferenceOrthoSize);
    lastOrthoSize = camera->OrthographicSize;
}

} // namespace skv
