// Particle bursts: positions follow from the age alone, so every frame (and
// every run) draws the same burst.
#include "engine/model3d/particle_effect.h"

#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"

#include <algorithm>
#include <cmath>

namespace skv {

// Runs a burst from a flag and an age. Play zeroes the age and raises the flag, Update moves the
// age on until it reaches Duration, and Particles computes positions, sizes and tints on demand
// without storing them. The burst follows its owner, since the origin is read anew on each call.
void ParticleEffect::OnEnable() {
    if (PlayOnAwake) Play();
}

void ParticleEffect::Play() {
    playing_ = true;
    age_ = 0.0f;
}

void ParticleEffect::Update(float dt) {
    if (!playing_) return;
    age_ += dt;
    if (age_ < Duration) return;
    playing_ = false;
    if (DestroyOnEnd) GetScene().Destroy(Owner());
}

OperationTable ParticleEffect::Operations() const {
    static constexpr Operation kOps[] = {SKV_OPERATION(ParticleEffect, Play),
                                         SKV_OPERATION(ParticleEffect, Stop)};
    return kOps;
}

std::vector<ParticleEffect::Particle> ParticleEffect::Particles() const {
    std::vector<Particle> out;
    if (!playing_ || Count <= 0) return out;
    // The floor keeps a Duration of zero from dividing by zero.
    const float life = std::clamp(age_ / std::max(Duration, 1e-3f), 0.0f, 1.0f);
    const glm::vec3 origin = Owner().WorldPosition();
    const int count = std::min(Count, 4096);
    out.reserve(count);
    // Directions spread evenly over the sphere (a golden-angle spiral).
    for (int i = 0; i < count; ++i) {
        // The half step keeps y off both poles: 24 points run from 0.958 down to -0.958.
        const float y = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / static_cast<float>(count);
        const float r = std::sqrt(std::max(0.0f, 1.0f - y * y));
        const float a = 2.39996323f * static_cast<float>(i);
        const glm::vec3 dir(r * std::cos(a), y, r * std::sin(a));
        // The factor cycles through 0.6, 0.8, 1.0, 0.7 and 0.9, so at Speed 2 the points fly at
        // 1.2 to 2.0 units a second.
        const float speed = Speed * (0.6f + 0.4f * static_cast<float>((i * 7) % 5) / 4.0f);
        Particle p;
        p.Position = origin + dir * speed * age_;
        p.Size = Size * (1.0f - 0.5f * life);
        p.Tint = ParticleColor;
        p.Tint.a *= 1.0f - life;
        out.push_back(p);
    }
    return out;
}

} // namespace skv
