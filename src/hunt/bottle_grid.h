// The bottle grid (BottleGrid) with its items (BottleSelectedFromGrid), the
// bottle-ghost panel (BottleHasGhosts) and the promotion notice's button
// (NextLevelUpgrade).
#pragma once

#include "engine/scene/scene_refs.h"
#include "model/profile_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace skv {

class BottleGrid final : public Component {
public:
    SKV_COMPONENT(BottleGrid)
    void OnEnable() override;

    // BottleOnGrid and BottleHasGhostOnGrid are the item templates.
    SceneRefs Refs{"BottleGridContent",
                   "BottleOnGrid",
                   "BottleHasGhostOnGrid",
                   SceneRefs::Optional("VerticalView"),
                   SceneRefs::Optional("BottleGhostPanel"),
                   SceneRefs::Optional("MusicSystem")};
    const SceneRefs* References() const override { return &Refs; }
    float ItemHeight = 88.0f;

    // Empty bottles in profile order, then filled ones newest first.
    void LoadBottles(const SkelvoraGamerProfile& profile);
    std::vector<GameObject*> Items() const;
    void PlayClick() const;
};

class BottleSelectedFromGrid final : public Component {
public:
    SKV_COMPONENT(BottleSelectedFromGrid)
    OperationTable Operations() const override; // HighlightBoosterSelection

    SceneRefs Refs{"SelectionBottle", SceneRefs::Optional("BottleGhostPanel"),
                   SceneRefs::Optional("BottleGrid")};
    const SceneRefs* References() const override { return &Refs; }
    bool HasGhost = false;

    void HighlightBoosterSelection();
};

class BottleHasGhosts final : public Component {
public:
    SKV_COMPONENT(BottleHasGhosts)
    OperationTable Operations() const override; // DisplayGhostInfo

    SceneRefs Refs{"txtCharName", "txtCharDesc", "CharacterImage",
                   SceneRefs::Optional("TrackPanel")};
    const SceneRefs* References() const override { return &Refs; }
    // The ghost shown last (tests).
    std::string Shown;

    void DisplayGhostInfo(const std::string& ghost_id);
};

class NextLevelUpgrade final : public Component {
public:
    SKV_COMPONENT(NextLevelUpgrade)
    OperationTable Operations() const override; // UpdateScore

    SceneRefs Refs{"MePlayer", SceneRefs::Optional("PromotionMessage")};
    const SceneRefs* References() const override { return &Refs; }
    std::int32_t Score = 0;

    // Credits Score coins once and closes the notice.
    void UpdateScore();
};

} // namespace skv
