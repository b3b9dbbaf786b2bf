// The booster's scene parts: the grid of bought boosters and its items, the
// start button, and the countdown on a running booster's map object.
#pragma once

#include "engine/scene/component.h"
#include "model/profile_records.h"
#include "ui/scene_refs.h"

#include <cstdint>
#include <string>

namespace skv {

class Connection;

// The countdown of a running booster: one tick a second of its battery.
class BoosterBatteryCheck final : public Component {
public:
    SKV_COMPONENT(BoosterBatteryCheck)
    void Start() override;
    void Update(float dt) override;

    SceneRefs Refs; // BoosterCountDown (its label, or a Text below it), MePlayer

    std::string booster_name;
    std::int32_t booster_id = 0;
    double booster_charge = 0.0;
    double booster_capacity = 0.0;
    float _time = 0.0f;
    bool booster_ended = false;
    bool AdjustCharge = false;
    double charge_adjust = 0.0;

    // Extra seconds taken off at the next tick (the time spent away).
    void AdjustBoosterCharge(double seconds);
    // "99%" for 599 of 600 s: the percentage cut at its first ".", "/" or ",".
    static std::string CountdownText(double charge, double capacity);

private:
    void Tick();
    Booster* Find();
    Connection* Controller() const;
    void SetCountdown(const std::string& text);
};

// The grid of boosters the player has bought and not started.
class BoosterGrid final : public Component {
public:
    SKV_COMPONENT(BoosterGrid)
    void OnEnable() override;
    // BoosterGridContent, btnDropBooster, StorePanel, VerticalScroll.
    SceneRefs Refs;
    std::string Booster = "Booster"; // the item template
    GameObject* FirstBoosterInGrid = nullptr;

    void LoadBoosters(const SkelvoraGamerProfile* profile);
    void SelectFirst();
};

// An item of the grid.
class BoosterSelectedFromGrid final : public Component {
public:
    SKV_COMPONENT(BoosterSelectedFromGrid)
    bool Invoke(std::string_view operation, std::string_view argument) override;
    SceneRefs Refs; // buttonDropBooster, StorePanel, system_click
    void HighlightBoosterSelection();
    void DeBoosterSelection();
};

// The start button.
class DropBooster final : public Component {
public:
    SKV_COMPONENT(DropBooster)
    bool Invoke(std::string_view operation, std::string_view argument) override;
    // BoosterPanel, BoosterHolder, BoostersGrid, Map, MePlayer.
    SceneRefs Refs;
    std::string BoosterOnMap = "BoosterOnMap"; // the template
    std::string SelectedBoosterNameFromGrid;
    void SetBooster();
};

} // namespace skv
