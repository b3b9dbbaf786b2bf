// The drop button (DropBait): lays the bait selected in the grid at the
// player's position, after the one-working-bait and the bottle rules.
#pragma once

#include "engine/scene/scene_refs.h"

#include <cstdint>
#include <string>

namespace skv {

class Connection;

class DropBait final : public Component {
public:
    SKV_COMPONENT(DropBait)
    OperationTable Operations() const override; // DropTheBait

    // BaitOnMap is the marker template; Map the map object.
    SceneRefs Refs{"BaitOnMap", "BaitPanel", "Map", "SkelvoraBustedDBox", "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }

    std::string SelectedBaitNameFromGrid;
    bool IsBaitSelective = false;
    std::string TrackedGhostForSelectiveBait;
    std::int32_t range = 0;

    // The button: refuses a second working bait and a missing bottle, then SetBait.
    void DropTheBait();
    // Lays the selected bait: marker, lay time, save, backend, "SetBaitE:".
    void SetBait();
    void ResetParms();
    // With a ghost tracked: notes it for a selective bait and says true.
    bool AreWeTrackingGhost();

private:
    Connection* Controller() const;
    void SetButton(bool clickable) const;
};

} // namespace skv
