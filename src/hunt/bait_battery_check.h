// A laid bait's battery (BaitBatteryCheck, on the marker's child
// "BaitBatteryCharge"): one tick a second of game time, the percentage on the
// marker, and the spent bait's end.
#pragma once

#include "engine/scene/scene_refs.h"

#include <array>
#include <cstdint>
#include <string>

namespace skv {

class Connection;

class BaitBatteryCheck final : public Component {
public:
    SKV_COMPONENT(BaitBatteryCheck)
    void Start() override;
    void Update(float dt) override;

    // txtRange is the percentage label, Bat the battery picture's holder.
    SceneRefs Refs{"txtRange", "Bat", "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
    // The battery pictures for ranges 250, 500 and 750.
    std::array<std::string, 3> Colors;

    std::string bait_name; // the marker's name
    double battery_charge = 0.0;
    double battery_capacity = 0.0;
    float _time = 0.0f;
    bool end_battery = false;
    std::string GhostCaptured;
    bool IntroMusicToNormal = true;
    float _bait_music_time = 0.0f;
    bool AdjustCharge = false;
    std::int32_t charge_adjust = 0;

    // Takes `seconds` more off at the next tick (time spent in the background).
    void AdjustBaitCharge(std::int32_t seconds);
    // Drains the bait at the next tick.
    void EndBattery();

    // Whether the bait was found when the marker was made and is not spent yet.
    bool Running() const { return found_ && !spent_; }
    int Ticks() const { return ticks_; }

private:
    Connection* Controller() const;
    void Tick();
    void Spent(Connection& c);

    bool found_ = false;
    bool spent_ = false;
    int ticks_ = 0;
};

} // namespace skv
