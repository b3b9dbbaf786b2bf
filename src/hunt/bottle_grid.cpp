// The bottle grid, its items, the bottle-ghost panel and the promotion button.
#include "hunt/bottle_grid.h"

#include "core/connection.h"
#include "engine/app/services.h"
#include "engine/audio/audio_source.h"
#include "engine/base/log.h"
#include "engine/resources/resources.h"
#include "engine/scene/scene.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "hunt/bait_support.h"
#include "hunt/ghost_json.h"
#include "hunt/track_momo.h"
#include "ui/audio_system.h"

namespace skv {

namespace {
// Turns the profile's bottles into grid items and reacts to clicks on them. LoadBottles names each
// filled item after its ghost's id, and a click reads that name back and passes it to the ghost
// panel, which takes the character from it for the text and the picture. The item's name is
// therefore data, and renaming an item breaks the panel. Apart from that, the promotion button
// pays out a score that was stored on it before the notice was opened.
constexpr std::string_view kHasGhost = "HasGhost";
constexpr std::string_view kEmpty = "Empty";

// Any missing link, be it the object, its AudioSystem or the source, just means no sound.
void PlayClickOn(const SceneRefs& refs, const Component& c) {
    GameObject* music = refs.Find(c, "MusicSystem");
    auto* audio = music ? music->GetComponent<AudioSystem>() : nullptr;
    if (AudioSource* click = audio ? audio->Source("SystemAudio") : nullptr) click->Play();
}
} // namespace

std::vector<GameObject*> BottleGrid::Items() const {
    std::vector<GameObject*> items;
    GameObject* content = Refs.Get(*this, "BottleGridContent");
    if (!content) return items;
    for (size_t i = 0; i < content->ChildCount(); ++i) {
        GameObject& child = content->Child(i);
        // Destroyed items can still be among the children for a while; they must not be counted or
        // removed again.
        if (!child.IsPendingDestroy()) items.push_back(&child);
    }
    return items;
}

void BottleGrid::PlayClick() const { PlayClickOn(Refs, *this); }

void BottleGrid::LoadBottles(const SkelvoraGamerProfile& profile) {
    GameObject* content = Refs.Get(*this, "BottleGridContent");
    if (!content) return;
    // Items() returns its own list, so destroying objects inside the loop doesn't disturb the
    // iteration.
    for (GameObject* item : Items()) {
        // Out of the name index at once: the new items take the same names.
        item->SetName(item->Name() + "\x1f"
                                     "removed");
        GetScene().Destroy(*item);
    }
    GameObject* emptyTemplate = Refs.Get(*this, "BottleOnGrid");
    GameObject* fullTemplate = Refs.Get(*this, "BottleHasGhostOnGrid");
    int index = 0;
    // A missing template skips its bottles without using up a row, because index moves on only
    // after an item is placed.
    auto add = [&](GameObject* templ, const std::string& name, bool hasGhost) {
        if (!templ) return;
        GameObject& item = GetScene().Instantiate(*templ, *content);
        item.SetName(name);
        item.SetActive(true);
        if (GameObject* label = item.FindChildOrNull("Label"))
            if (auto* text = label->GetComponent<Text>())
                text->Value = hasGhost ? SplitGhostId(name).Character : "Empty bottle";
        PlaceGridRow(item, index, ItemHeight, 8.0f, 4.0f);
        // The click handler relies on this flag to decide whether the item's name is a ghost id.
        if (auto* own = item.GetComponent<BottleSelectedFromGrid>()) own->HasGhost = hasGhost;
        ++index;
    };
    for (const Bottle& b : profile.Bottles)
        if (b.BottleStatus == kEmpty) add(emptyTemplate, b.BottleName.value_or(""), false);
    // Walking backwards puts the last entry first. Profile order empty A, ghost B, empty C, ghost
    // D gives rows A, C, D, B; a bottle with another status gets no row.
    for (auto it = profile.Bottles.rbegin(); it != profile.Bottles.rend(); ++it)
        if (it->BottleStatus == kHasGhost) add(fullTemplate, it->GhostName.value_or(""), true);
    // The content is sized to its rows, five of 88 making 440, so the scroll range matches; with
    // no rows the two offsets are equal.
    if (auto* rect = content->GetComponent<RectTransform>())
        rect->OffsetMax.y = rect->OffsetMin.y + static_cast<float>(index) * ItemHeight;
}

void BottleGrid::OnEnable() {
    // Leftover scroll speed is cleared too, or the list would drift away from the position just
    // set.
    if (auto* view = Refs.Component<ScrollRect>(*this, "VerticalView")) {
        view->VerticalNormalizedPosition = 1.0f;
        view->Velocity = glm::vec2(0.0f);
    }
}

// --- BottleSelectedFromGrid ---

OperationTable BottleSelectedFromGrid::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(BottleSelectedFromGrid, HighlightBoosterSelection),
    };
    return kTable;
}

void BottleSelectedFromGrid::HighlightBoosterSelection() {
    // All marks go off before this item's own goes on; in the other order the new mark would be
    // switched off as well.
    for (GameObject* mark : GetScene().FindAllWithTag("SelectionBottle")) mark->SetActive(false);
    Refs.SetActive(*this, "SelectionBottle", true);
    // An empty bottle is only marked; the ghost panel is left as it is.
    if (HasGhost) {
        if (GameObject* panel = Refs.Get(*this, "BottleGhostPanel")) {
            panel->SetActive(true);
            if (auto* info = panel->GetComponent<BottleHasGhosts>())
                info->DisplayGhostInfo(Owner().Name());
        }
    }
    if (auto* grid = Refs.Component<BottleGrid>(*this, "BottleGrid")) grid->PlayClick();
}

// --- BottleHasGhosts ---

OperationTable BottleHasGhosts::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(BottleHasGhosts, DisplayGhostInfo),
    };
    return kTable;
}

void BottleHasGhosts::DisplayGhostInfo(const std::string& ghost_id) {
    Shown = ghost_id;
    const std::string name = SplitGhostId(ghost_id).Character;
    if (auto* t = Refs.Component<Text>(*this, "txtCharName")) t->Value = name;
    auto* profile = Refs.Component<TrackMomo>(*this, "TrackPanel");
    // Without a TrackPanel the text becomes empty, so the description of the ghost shown before
    // doesn't remain.
    if (auto* t = Refs.Component<Text>(*this, "txtCharDesc"))
        t->Value = profile ? profile->GetCharDescription(name) : std::string();
    auto* image = Refs.Component<Image>(*this, "CharacterImage");
    if (!image) return;
    const std::string picture = "Profile/" + name;
    // The name comes from the server: only a picture inside the assets folder.
    if (GetScene().HasServices() && GetScene().GetServices().Assets &&
        GetScene().GetServices().Assets->SpritePath(picture).IsError()) {
        SKV_LOG_WARN("BottleHasGhosts: no picture {}", picture);
        // Cleared for the same reason: the last ghost's picture must not stand beside the new
        // name.
        image->Sprite.clear();
        return;
    }
    image->Sprite = picture;
}

// --- NextLevelUpgrade ---

OperationTable NextLevelUpgrade::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(NextLevelUpgrade, UpdateScore),
    };
    return kTable;
}

void NextLevelUpgrade::UpdateScore() {
    // The notice closes before any check, so a click gets rid of it even when there is nothing to
    // pay.
    Refs.SetActive(*this, "PromotionMessage", false);
    // Paid once: a second click on the same notice finds nothing to pay.
    const std::int32_t coins = std::exchange(Score, 0);
    GameObject* player = Refs.Get(*this, "MePlayer");
    auto* c = player ? player->GetComponent<Connection>() : nullptr;
    if (!c || coins <= 0) return;
    c->UpdateGamerScoreViaPrpgress(coins);
    c->EnableClickingMomoAndGoodMomo(false);
}

} // namespace skv
