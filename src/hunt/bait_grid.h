// The bait inventory grid (BaitGrid): one item per picked bait, by range,
// coloured by range; its items (BaitSelectedFromGrid) select themselves for
// the drop button.
#pragma once

#include "engine/scene/scene_refs.h"
#include "engine/ui/widgets.h"
#include "model/profile_records.h"

#include <string>

namespace skv {

class DropBait;

class BaitGrid final : public Component {
public:
    SKV_COMPONENT(BaitGrid)
    void OnEnable() override;

    // BaitOnGrid and BaitSelective are the item templates; VerticalView holds
    // the ScrollRect; StorePanel is optional (no click sound while it shows).
    SceneRefs Refs{"BaitGridContent",
                   "BaitOnGrid",
                   "BaitSelective",
                   "VerticalView",
                   "btnDropBait",
                   SceneRefs::Optional("StorePanel"),
                   SceneRefs::Optional("MusicSystem")};
    const SceneRefs* References() const override { return &Refs; }

    // The first item the last LoadBaits made (null: none).
    GameObject* FirstBaitInGrid = nullptr;
    // An item's height in the list, pixels.
    float ItemHeight = 96.0f;

    // Rebuilds the items from the profile's picked baits.
    void LoadBaits(const SkelvoraGamerProfile& profile);

    // The items of the last LoadBaits, in order.
    std::vector<GameObject*> Items() const;
    DropBait* Drop() const;
    // Whether the store panel is showing (no click sound then).
    bool StoreOpen() const;
    void PlayClick() const;

private:
    std::vector<std::string> itemNames_;
};

class BaitSelectedFromGrid final : public Component {
public:
    SKV_COMPONENT(BaitSelectedFromGrid)
    OperationTable Operations() const override; // HighlightBoosterSelection, DeBaitSelection

    // parentTransform is the grid's content; SelectionBait this item's marker.
    SceneRefs Refs{"buttonDropBait", "parentTransform", "SelectionBait",
                   SceneRefs::Optional("BaitGrid")};
    const SceneRefs* References() const override { return &Refs; }
    bool Selective = false;

    void HighlightBoosterSelection();
    // Unselects every item of the grid.
    void DeBaitSelection();
};

// The colour of a normal bait's item by range (250 green, 500 orange, 750
// red); any other range keeps `previous`.
Color BaitRangeColor(std::int32_t range, Color previous);
inline constexpr Color kBaitOrange{255.0f / 255.0f, 137.0f / 255.0f, 7.0f / 255.0f, 1.0f};

} // namespace skv
