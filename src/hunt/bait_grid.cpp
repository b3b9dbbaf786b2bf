// The bait grid and its items.
#include "hunt/bait_grid.h"

#include "engine/audio/audio_source.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "hunt/bait_support.h"
#include "hunt/drop_bait.h"
#include "net/protocol_fields.h"
#include "ui/audio_system.h"

#include <algorithm>

namespace skv {

namespace {

// Shows the picked baits as a list and lets one be chosen for dropping. LoadBaits throws the old
// items away and builds new ones named after their baits, sorted by range. Selecting an item
// passes that name to DropBait and sets whether the drop button can be pressed. The first item is
// selected by LoadBaits if the grid is visible, otherwise by OnEnable when it is next shown, with
// FirstBaitInGrid linking the two.
void SetLabel(GameObject& item, const char* child, const std::string& text, Color color) {
    GameObject* o = item.FindChildOrNull(child);
    if (auto* label = o ? o->GetComponent<Text>() : nullptr) {
        label->Value = text;
        label->TextColor = color;
    }
}

// " 5 min" for 300 seconds, " 1.5 min" for 90.
std::string DurationText(double seconds) { return " " + NumberText(seconds / 60.0) + " min"; }

} // namespace

Color BaitRangeColor(std::int32_t range, Color previous) {
    switch (range) {
    case 750:
        return colors::Red;
    case 500:
        return kBaitOrange;
    case 250:
        return colors::Green;
    default:
        return previous;
    }
}

std::vector<GameObject*> BaitGrid::Items() const {
    std::vector<GameObject*> items;
    GameObject* content = Refs.Get(*this, "BaitGridContent");
    if (!content) return items;
    for (size_t i = 0; i < content->ChildCount(); ++i) {
        GameObject& child = content->Child(i);
        // An item marked for destruction can still be among the children, so it is skipped to keep
        // old items out of the result after a rebuild.
        if (!child.IsPendingDestroy()) items.push_back(&child);
    }
    return items;
}

DropBait* BaitGrid::Drop() const { return Refs.Component<DropBait>(*this, "btnDropBait"); }

bool BaitGrid::StoreOpen() const {
    GameObject* store = Refs.Find(*this, "StorePanel");
    return store && store->ActiveInHierarchy();
}

// Silent when the music object, its AudioSystem or the source is missing.
void BaitGrid::PlayClick() const {
    GameObject* music = Refs.Find(*this, "MusicSystem");
    auto* audio = music ? music->GetComponent<AudioSystem>() : nullptr;
    if (AudioSource* click = audio ? audio->Source("SystemAudio") : nullptr) click->Play();
}

void BaitGrid::LoadBaits(const SkelvoraGamerProfile& profile) {
    GameObject* content = Refs.Get(*this, "BaitGridContent");
    if (!content) return;
    // Items returns a separate list, so destroying objects does not disturb the loop.
    for (GameObject* item : Items()) {
        // Out of the name index at once: the new items take the same names.
        item->SetName(item->Name() + "\x1f"
                                     "removed");
        GetScene().Destroy(*item);
    }
    // The old first item is being destroyed, and the pointer has to stay null if no new item is
    // made.
    FirstBaitInGrid = nullptr;

    // Sorting works on copies, which leaves the profile's own order alone.
    std::vector<Bait> picked;
    for (const Bait& b : profile.Baits)
        if (b.BaitStatus == bait_status::Picked) picked.push_back(b);
    // The stable sort keeps baits of equal range in profile order, so items do not swap places
    // between rebuilds.
    std::stable_sort(picked.begin(), picked.end(),
                     [](const Bait& a, const Bait& b) { return a.Range < b.Range; });

    GameObject* normalTemplate = Refs.Get(*this, "BaitOnGrid");
    GameObject* selectiveTemplate = Refs.Get(*this, "BaitSelective");
    Color color = colors::White;
    int index = 0;
    for (const Bait& bait : picked) {
        const bool selective = bait.BaitType == kSelectiveBait;
        // Skipped baits do not advance index, so the rows below close up without a gap.
        if (!selective && bait.BaitType != kNormalBait) {
            SKV_LOG_WARN("bait grid: {} has no known type; not shown", bait.BaitName.value_or(""));
            continue;
        }
        GameObject* templ = selective ? selectiveTemplate : normalTemplate;
        if (!templ) continue;
        GameObject& item = GetScene().Instantiate(*templ, *content);
        // HighlightBoosterSelection passes this name to DropBait, so it must be the bait's name
        // and not the template's.
        item.SetName(bait.BaitName.value_or(""));
        item.SetActive(true);
        Color itemColor = colors::Magenta;
        if (selective) {
            SetLabel(item, "Range", "Selective", itemColor);
        } else {
            // The colour carries over between normal baits: a range of 300 after one of 250 stays
            // green, and an unlisted range at the start is white. Selective items leave it
            // untouched.
            color = BaitRangeColor(bait.Range, color);
            itemColor = color;
            SetLabel(item, "Range", " " + std::to_string(bait.Range) + "m Range", itemColor);
        }
        SetLabel(item, "Duration", DurationText(bait.ChargerCapacity), itemColor);
        PlaceGridRow(item, index, ItemHeight, 8.0f, 6.0f);
        if (auto* own = item.GetComponent<BaitSelectedFromGrid>()) own->Selective = selective;
        if (!FirstBaitInGrid) FirstBaitInGrid = &item;
        ++index;
    }
    if (auto* button = Refs.Component<Button>(*this, "btnDropBait"))
        button->Interactable = !picked.empty();
    // Comes after the button is set, because the highlight sets it again: with a selective bait
    // first, the button ends up disabled.
    if (Owner().ActiveInHierarchy() && FirstBaitInGrid)
        if (auto* first = FirstBaitInGrid->GetComponent<BaitSelectedFromGrid>())
            first->HighlightBoosterSelection();
}

void BaitGrid::OnEnable() {
    if (auto* view = Refs.Component<ScrollRect>(*this, "VerticalView")) {
        view->VerticalNormalizedPosition = 1.0f;
        view->Velocity = glm::vec2(0.0f);
    }
    // The pointer may still name an item that is waiting to be destroyed, so it is checked before
    // use.
    if (FirstBaitInGrid && !FirstBaitInGrid->IsPendingDestroy())
        if (auto* first = FirstBaitInGrid->GetComponent<BaitSelectedFromGrid>())
            first->HighlightBoosterSelection();
}

// --- BaitSelectedFromGrid ---

OperationTable BaitSelectedFromGrid::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(BaitSelectedFromGrid, HighlightBoosterSelection),
        SKV_OPERATION(BaitSelectedFromGrid, DeBaitSelection),
    };
    return kTable;
}

void BaitSelectedFromGrid::DeBaitSelection() {
    GameObject* content = Refs.Get(*this, "parentTransform");
    if (!content) return;
    // Clears the marker on every child, not just the last selected one, so no record of the
    // previous selection is needed.
    for (size_t i = 0; i < content->ChildCount(); ++i)
        if (GameObject* marker = content->Child(i).FindChildOrNull("SelectionBait"))
            marker->SetActive(false);
}

void BaitSelectedFromGrid::HighlightBoosterSelection() {
    // Everything is unselected first; done afterwards, it would hide this item's own marker as
    // well.
    DeBaitSelection();
    Refs.SetActive(*this, "SelectionBait", true);
    auto* button = Refs.Component<Button>(*this, "buttonDropBait");
    if (auto* drop = button ? button->Owner().GetComponent<DropBait>() : nullptr)
        drop->SelectedBaitNameFromGrid = Owner().Name();
    // Selective baits cannot go through the drop button; Connection::SetBaitSE lays them for a
    // particular ghost.
    if (button) button->Interactable = !Selective;
    auto* grid = Refs.Component<BaitGrid>(*this, "BaitGrid");
    // Without a BaitGrid reference the selection still works, just with no click.
    if (grid && !grid->StoreOpen()) grid->PlayClick();
}

} // namespace skv
