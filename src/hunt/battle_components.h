// The battle scene's components: the AR camera rig's Gyro, the fire buttons'
// Attack, the flying LaserBullet, the ghost bone's HitByFeelowAttackers, the
// TimedDestroy of hit effects, and on the map the marker scale keepers
// FixPlaneAspect and FixQuadAspect.
#pragma once

#include "engine/scene/scene_refs.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <functional>
#include <optional>

namespace skv {

class Camera;
class Connection;

// The camera of the AR rig: follows the device's attitude, shows the ghost
// once the first player holds the phone level, reports visual contact a frame
// later, and keeps the ghost's energy bar.
class Gyro final : public Component {
public:
    SKV_COMPONENT(Gyro)
    void Awake() override;
    void Update(float dt) override;

    // The device attitude (the gyroscope's); empty: none, the rig stays put.
    std::function<glm::quat()> gyro;
    // Fixed correction applied after the attitude: (x 0, y 0, z 1, w 0).
    glm::quat rot{0.0f, 0.0f, 0.0f, 1.0f};
    bool GyroEnabled = false;
    bool FirstCameraLoad = false;
    bool YouAreSecond = false;
    GameObject* Skelvora = nullptr;        // the ghost model
    GameObject* cameraContainer = nullptr; // where the found model hangs
    glm::vec3 skelvora_positoin{0.0f};
    bool keep_for_some_time = false;
    bool sawit = false;
    bool check_snap = false;
    GameObject* RedBar = nullptr;
    float GhostEnergy = 0.0f;
    float MaxEnergy = 0.0f;
    int GhostE = 0;
    float scale = 1.0f;
    float scaleParm = 0.0f;
    Connection* MePlayer = nullptr;
    // Visual contact reports sent (tests).
    int VisualReports = 0;

    void SetScaleAndEnergyBar(float energy);
    void AdjustRedBar(float for_second_gamer_scale);
    void ReplaceSkelvora(bool you_are_second);
    bool EnableGyro();

    // The camera's pitch: the x angle of its world rotation, 0 to 360 degrees.
    static float PitchDegrees(const glm::quat& worldRotation);
};

// A fire button: a bullet from its template at its Target, under LaserBase.
class Attack final : public Component {
public:
    SKV_COMPONENT(Attack)
    OperationTable Operations() const override; // FireBullet

    SceneRefs Refs{"Bullet", "LaserBase"};
    const SceneRefs* References() const override { return &Refs; }
    // The AR camera's "Target"; set when the scene opens.
    GameObject* Target = nullptr;
    int Fired = 0;

    void FireBullet();
};

// A bullet: straight ahead (local -z) at `speed`, gone after two seconds; the
// first collider it sweeps through that is not a bullet, a hit effect or the
// gun target counts as a hit on the ghost.
class LaserBullet final : public Component {
public:
    SKV_COMPONENT(LaserBullet)
    void OnEnable() override;
    void Update(float dt) override;

    SceneRefs Refs{"MePlayer", SceneRefs::Optional("HitEffect")};
    const SceneRefs* References() const override { return &Refs; }
    float speed = 40.0f;
    float Lifetime = 2.0f;

private:
    float age_ = 0.0f;
};

// On the ghost's root bone: a hit effect when another player hits it.
class HitByFeelowAttackers final : public Component {
public:
    SKV_COMPONENT(HitByFeelowAttackers)
    GameObject* Blood = nullptr; // the hit-effect template
    int EffectsShown = 0;

    void MyFellowAttackersHitGhost();
    void ShowGhostHitForViewers();

private:
    void ShowHit();
};

// A progress bar whose length is its object's x scale (the energy bar, the
// achievement bar): the UI lays rects out unscaled, so the scale is shown as
// the image's fill from the left, 0 to 1.
class ScaledBar final : public Component {
public:
    SKV_COMPONENT(ScaledBar)
    void Update(float dt) override;
};

// Destroys its object `Seconds` after it starts.
class TimedDestroy final : public Component {
public:
    SKV_COMPONENT(TimedDestroy)
    float Seconds = 1.0f;
    void Update(float dt) override;

private:
    float age_ = 0.0f;
};

// A hit effect's lifetime: its own particle effect's duration, else its first
// child's, else one second.
float EffectDuration(const GameObject& effect);
// A copy of `effect` at `position` turned to `rotation` under `parent`,
// destroyed after its duration.
GameObject& SpawnEffect(Scene& scene, const GameObject& effect, GameObject& parent,
                        glm::vec3 worldPosition, glm::quat worldRotation);
// Moves `child` under `parent` keeping where it is in the world.
void SetParentKeepWorld(GameObject& child, GameObject& parent);

// Map markers at a constant size on screen: when the map camera's
// orthographic size changes, the marker's scale follows it.
class MarkerAspect : public Component {
public:
    void Start() override;
    void Update(float dt) override;
    glm::vec3 initScale{1.0f};
    float lastOrthoSize = -1.0f;
    // The camera size at which markers show their initial scale.
    float ReferenceOrthoSize = 599.35f;

protected:
    virtual float TiltDegrees() const = 0;

private:
    // Looked up once: every marker on the map asks it every frame.
    Camera* camera_ = nullptr;
};

class FixPlaneAspect final : public MarkerAspect {
public:
    SKV_COMPONENT(FixPlaneAspect)

protected:
    float TiltDegrees() const override { return 0.0f; }
};

class FixQuadAspect final : public MarkerAspect {
public:
    SKV_COMPONENT(FixQuadAspect)

protected:
    float TiltDegrees() const override { return 90.0f; }
};

} // namespace skv
