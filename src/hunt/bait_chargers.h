// Managing a laid bait: the tap on one's own bait marker that opens the bait
// panel (WhichBaitWasSelected), the panel's pick-up, on/off and charge
// (BaitPCT), the chargers that refill a bait (ChargerB, ChargeBait) and the
// panels' close buttons (CancelSetBait).
#pragma once

#include "engine/scene/scene_refs.h"

#include <glm/glm.hpp>

#include <string>

namespace skv {

class Connection;
struct Bait;

// Names the bait whose marker was tapped last; opens the bait panel.
class WhichBaitWasSelected final : public Component {
public:
    SKV_COMPONENT(WhichBaitWasSelected)
    void Update(float dt) override;

    // SkelvoraClickGO: a tap that meets a ghost is the ghost's.
    SceneRefs Refs{"camera", "BaitPCT", SceneRefs::Optional("SkelvoraClickGO")};
    const SceneRefs* References() const override { return &Refs; }
    std::string WhichBaitWasClicked;

    // The bait marker under a screen point, or null.
    GameObject* BaitAt(glm::vec2 screen) const;
    // What a tap on this bait marker does.
    void Tapped(const std::string& baitName);
};

// The bait's name as the tap recorded it, without a copy's "(Clone)".
std::string SelectedBaitName(const WhichBaitWasSelected& which);

class BaitPCT final : public Component {
public:
    SKV_COMPONENT(BaitPCT)
    OperationTable Operations() const override; // Pickup, TurnOnOff, Charge

    // ChargerItem is the charger list's item template.
    SceneRefs Refs{"WhichBaitWasSelected", "MePlayer", "SetChargerPanel", "ChargerContainerList",
                   "ChargerItem"};
    const SceneRefs* References() const override { return &Refs; }
    float ItemHeight = 72.0f;

    void Pickup();
    void TurnOnOff();
    void Charge();
};

// A charger item's button: fills the selected bait from this charger.
class ChargerB final : public Component {
public:
    SKV_COMPONENT(ChargerB)
    OperationTable Operations() const override; // ChargeBait

    SceneRefs Refs{"WhichBaitWasSelected", "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
    double BatteryCharge = 0.0;

    void ChargeBait();
};

// The other charger button: tops the selected bait up to 100.
class ChargeBait final : public Component {
public:
    SKV_COMPONENT(ChargeBait)
    OperationTable Operations() const override; // Charge

    SceneRefs Refs{"WhichBaitWasSelected", "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
    double BatteryCharge = 0.0;

    void Charge();
};

class CancelSetBait final : public Component {
public:
    SKV_COMPONENT(CancelSetBait)
    // RemoveBaitChildren, RemoveChargerChildren, CloseGhostTrackPanel
    OperationTable Operations() const override;

    // Destroys the objects tagged "BaitList", hides the one tagged "SetBaitPanel".
    void RemoveBaitChildren();
    // Destroys the objects tagged "Charger", hides the one tagged "SetChargerPanel".
    void RemoveChargerChildren();
    // Hides the scene object named "MomoTrackPanel".
    void CloseGhostTrackPanel();
};

} // namespace skv
