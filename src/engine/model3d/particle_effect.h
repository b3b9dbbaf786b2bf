// A burst of particles (hit effects): Count points flying out from the
// object for Duration seconds, fading as they go. The window draws them; a
// headless run only keeps the time.
#pragma once

#include "engine/scene/component.h"
#include "engine/ui/widgets.h"

#include <glm/glm.hpp>

#include <vector>

namespace skv {

class ParticleEffect final : public Component {
public:
    SKV_COMPONENT(ParticleEffect)

    float Duration = 1.0f; // seconds
    Color ParticleColor = colors::White;
    int Count = 24;
    float Speed = 2.0f; // world units a second
    float Size = 0.08f; // world units
    bool PlayOnAwake = true;
    bool DestroyOnEnd = false; // destroy the object once the burst is over

    void OnEnable() override;
    void Update(float dt) override;
    OperationTable Operations() const override;

    // Starts the burst again from the object's place.
    void Play();
    void Stop() { playing_ = false; }
    bool Playing() const { return playing_; }
    float Age() const { return age_; }

    struct Particle {
        glm::vec3 Position{0.0f}; // world
        float Size = 0.0f;
        Color Tint = colors::White;
    };
    // The particles as they stand now; empty when not playing.
    std::vector<Particle> Particles() const;

private:
    bool playing_ = false;
    float age_ = 0.0f;
};

} // namespace skv
