// The booster's scene parts: the grid of bought boosters and its items, the
// start button, and the countdown on a running booster's map object.
#pragma once

#include "engine/scene/component.h"
#include "engine/scene/scene_refs.h"
#include "model/profile_records.h"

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

    // BoosterCountDown: its label, or a Text below it.
    SceneRefs Refs{"BoosterCountDown", "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }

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
    SceneRefs Refs{"BoosterGridContent", "btnDropBooster", "StorePanel", "VerticalScroll"};
    const SceneRefs* References() const override { return &Refs; }
    std::string Booster = "Booster"; // the item template
    GameObject* FirstBoosterInGrid = nullptr;

    void LoadBoosters(const SkelvoraGamerProfile* profile);
    void SelectFirst();
};

// An item of the grid.
class BoosterSelectedFromGrid final : public Component {
public:
    SKV_COMPONENT(BoosterSelectedFromGrid)
    // HighlightBoosterSelection, DeBoosterSelection.
    OperationTable Operations() const override;
    SceneRefs Refs{"buttonDropBooster", "StorePanel", "system_click"};
    const SceneRefs* References() const override { return &Refs; }
    void HighlightBoosterSelection();
    void DeBoosterSelection();
};

// The start button.
class DropBooster final : public Component {
public:
    SKV_COMPONENT(DropBooster)
    OperationTable Operations() const override; // SetBooster
    SceneRefs Refs{"BoosterPanel", "BoosterHolder", "BoostersGrid", "Map", "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
    std::string BoosterOnMap = "BoosterOnMap"; // the template
    std::string SelectedBoosterNameFromGrid;
    void SetBooster();
};

} // namespace skv
