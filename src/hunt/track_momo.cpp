// The tracking panel, the ghost tap and the untrack button.
#include "hunt/track_momo.h"

#include "core/connection.h"
#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/resources/resources.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "hunt/ghost_json.h"
#include "hunt/ghost_profile.h"
#include "hunt/tracking_dialogs.h"

#include <algorithm>
#include <cctype>

namespace skv {

namespace {

// Turns a tap on a ghost into a filled tracking panel, and the panel's buttons into calls on the
// Connection. Update finds the object under a press and hands its name, which serves as the ghost
// id, to Tapped. Tapped chooses the buttons from the player's baits and the ghost's distance, and
// has RefreshCharcterProfile split the id into the panel's fields. TrackGhost and
// TrackGhostSelective later send from those fields, so a refresh has to come before either. Tapped
// switches map taps off; TrackGhost and CloseGhostTrackPanel switch them on again.
std::string Lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

Connection* ConnectionOf(const Component& self, const SceneRefs& refs) {
    return refs.Component<Connection>(self, "MePlayer");
}

// Reads Baits without taking a lock itself: Tapped holds LockBait around the call, and a new
// caller has to do the same.
bool OwnsWorkingBait(const SkelvoraGamerProfile& gamer) {
    return std::any_of(gamer.Baits.begin(), gamer.Baits.end(), [](const Bait& b) {
        return b.BaitStatus == "Operational" || b.BaitStatus == "OperationalBattleScene";
    });
}

} // namespace

// Returns a copy of the first match in list order, so the result stays usable after the profile
// changes or is released.
std::optional<Bottle> FirstEmptyBottle(const SkelvoraGamerProfile& gamer) {
    for (const Bottle& b : gamer.Bottles)
        if (b.BottleStatus == "Empty") return b;
    return std::nullopt;
}

// --- TrackMomo ---

Connection* TrackMomo::Controller() const { return ConnectionOf(*this, Refs); }

void TrackMomo::SetText(const char* ref, const std::string& text) const {
    if (auto* t = Refs.Component<Text>(*this, ref)) t->Value = text;
}

void TrackMomo::ShowPicture(const char* child, const std::string& resource) const {
    GameObject* profile = Refs.Get(*this, "Profile");
    // Each lookup may come back null, and the chain then ends at the return below with no picture
    // touched.
    GameObject* holder = profile ? profile->FindChildOrNull(child) : nullptr;
    Image* image = holder ? holder->GetComponent<Image>() : nullptr;
    if (!image) return;
    // The character name comes from the server: the picture must resolve
    // inside the assets folder, or none is shown.
    if (GetScene().HasServices() && GetScene().GetServices().Assets) {
        auto path = GetScene().GetServices().Assets->SpritePath(resource);
        if (path.IsError()) {
            SKV_LOG_WARN("TrackMomo: no picture {} ({})", resource, path.GetError().Message);
            // Cleared rather than left alone, or the picture of the ghost shown before would stay
            // next to the new name.
            image->Sprite.clear();
            return;
        }
    }
    image->Sprite = resource;
}

// Fills the panel and the fields that TrackGhost sends later. All bars go dark first because the
// loop further down only switches bars on: without that, a weak ghost opened after a strong one
// would keep the strong one's bars.
void TrackMomo::RefreshCharcterProfile(const std::string& ghost_id, bool is_ghost_baited) {
    for (const std::string& bar : DifficultyBars)
        if (GameObject* o = GetScene().FindOrNull(bar)) o->SetActive(false);
    GhostID = ghost_id;
    Refs.SetActive(*this, "txtBaited", is_ghost_baited);

    const GhostIdFields f = SplitGhostId(ghost_id);
    SetText("txtCharacterName", f.Character);
    GhostWeight = f.Weight;
    GhostLevel = f.Level;
    GhostPower = f.Power;
    if (auto coins = RewardCoinsForLevel(f.Level))
        RewardCoins = *coins;
    else
        SKV_LOG_WARN("TrackMomo: level \"{}\" of {} is not in the reward table", f.Level, ghost_id);
    SetText("txtCoinsReward", std::to_string(RewardCoins));

    // Every bar found gets the tint, but only those with an index below BarsLit are shown: with
    // BarsLit 3, bars 0, 1 and 2 light up and 3 to 7 stay hidden.
    if (auto look = DifficultyFor(f.Difficulty)) {
        for (int i = 0; i < kDifficultyBars; ++i) {
            GameObject* bar = GetScene().FindOrNull(DifficultyBars[static_cast<size_t>(i)]);
            if (!bar) continue;
            if (auto* image = bar->GetComponent<Image>()) image->Tint = look->Tint;
            if (i < look->BarsLit) bar->SetActive(true);
        }
        GhostDifficulty = f.Difficulty;
    } else {
        // An unknown difficulty lights no bar, and the normal one is stored so that TrackGhost
        // still passes on a known value.
        GhostDifficulty = std::string(kNormalDifficulty);
    }
    SetText("DifficultyTxt", "Skelvoric power");

    ShowPicture("CharacterPic", "Profile/" + f.Character);
    ShowPicture("CharacterFullPic", "FullProfile/" + f.Character);
    SetText("txtProfileDescription", GetCharDescription(f.Character));
}

// Only the searched name is lowered, so SkelvoraName has to be stored in lower case to match. An
// unknown name and an entry without a description both give an empty text.
std::string TrackMomo::GetCharDescription(const std::string& name) const {
    const std::string key = Lower(name);
    for (const ProfileDescription& d : en_profileDescriptions)
        if (d.SkelvoraName == key) return d.Description.value_or("");
    return {};
}

void TrackMomo::TrackGhost() {
    Connection* c = Controller();
    if (!c) return;
    // Done before the bottle check, so that taps work again whether tracking starts or the dialog
    // opens.
    c->EnableClickingMomoAndGoodMomo(false);
    auto gamer = c->GetGamer();
    // A missing profile counts as having no empty bottle and ends in the same dialog.
    std::optional<Bottle> bottle = gamer ? FirstEmptyBottle(*gamer) : std::nullopt;
    if (!bottle) {
        ShowTrackingDialog(*c, DialogKind::OutOfBottles);
        return;
    }
    bottleForBattle = bottle;
    c->DoTrackGhost(GhostID, GhostWeight, GhostLevel, GhostDifficulty, GhostPower, RewardCoins,
                    bottleForBattle, true);
}

void TrackMomo::TrackGhostSelective() {
    Connection* c = Controller();
    if (!c) return;
    auto gamer = c->GetGamer();
    // True only with a profile present, which is what allows gamer to be dereferenced below
    // without another check.
    const bool hasSelective =
        gamer && std::any_of(gamer->Baits.begin(), gamer->Baits.end(),
                             [](const Bait& b) { return b.BaitType == "Selective"; });
    if (!hasSelective) {
        ShowTrackingDialog(*c, DialogKind::OutOfSelectiveBaits);
        return;
    }
    std::optional<Bottle> bottle = FirstEmptyBottle(*gamer);
    if (!bottle) {
        ShowTrackingDialog(*c, DialogKind::OutOfBottlesSelective);
        return;
    }
    bottleForBattle = bottle;
    // SetBaitSE gets only the ghost id, so the bottle is left on the Connection for when tracking
    // starts.
    c->Tracking.bottleForBattle = bottle;
    // Tracking starts when the server reports the ghost trapped.
    c->SetBaitSE(GhostID);
}

// The panel closes even when no Connection is found; only the undo depends on it.
void TrackMomo::UnTrackGhost() {
    Refs.SetActive(*this, "TrackPanel", false);
    if (Connection* c = Controller()) c->UndoTrackGhost();
}

void TrackMomo::CloseGhostTrackPanel() {
    Refs.SetActive(*this, "TrackPanel", false);
    // Taps come back at once, not only at the next map image.
    if (Connection* c = Controller()) c->EnableClickingMomoAndGoodMomo(false);
}

// The first two entries spell out names that differ from their methods, so renaming TrackGhost
// leaves "Battle" intact. The SKV_OPERATION entries are named after the method itself.
OperationTable TrackMomo::Operations() const {
    static constexpr Operation kTable[] = {
        {"Battle", &detail::RunMember<&TrackMomo::TrackGhost>},
        {"BaitNBattle", &detail::RunMember<&TrackMomo::TrackGhostSelective>},
        SKV_OPERATION(TrackMomo, UnTrackGhost),
        SKV_OPERATION(TrackMomo, CloseGhostTrackPanel),
    };
    return kTable;
}

// --- SkelvoraClicked ---

GameObject* SkelvoraClicked::GhostAt(glm::vec2 screen) const {
    const Camera* camera = Refs.Component<Camera>(*this, "camera");
    return camera ? TaggedObjectAt(GetScene(), *camera, screen, "Momo") : nullptr;
}

void SkelvoraClicked::Update(float) {
    if (DontCheck || !GetScene().HasServices() || !GetScene().GetServices().Pointer) return;
    glm::vec2 at;
    // The point is read only after this returns true; until then it holds no value.
    if (!GetScene().GetServices().Pointer->WorldPressThisFrame(&at)) return;
    if (GameObject* ghost = GhostAt(at)) Tapped(ghost->Name());
}

void SkelvoraClicked::Tapped(const std::string& ghostId) {
    Connection* c = ConnectionOf(*this, Refs);
    if (!c) return;
    // Keeps further taps from reaching ghosts behind the panel while it is open.
    c->DisbaleClickingMomoAndGoodMomo();
    Button* battle = Refs.Component<Button>(*this, "btnBattle");
    Button* baitNBattle = Refs.Component<Button>(*this, "btnBaitNBattle");
    auto show = [](Button* b, bool on, bool clickable) {
        if (!b) return;
        b->Owner().SetActive(on);
        b->Interactable = clickable;
    };
    bool baited = false;
    auto gamer = c->GetGamer();
    bool working = false;
    if (gamer) {
        // Held only while the baits are read, and released before the buttons and the distance are
        // dealt with.
        std::lock_guard lock(c->Locks.LockBait);
        working = OwnsWorkingBait(*gamer);
    }
    int distance = 0;
    // A working bait decides first: the bait button is shown but cannot be pressed, and the
    // ghost's distance is not asked for.
    if (working) {
        show(baitNBattle, true, false);
        show(battle, false, true);
    } else if (c->IsGhostTrappedOrInBattle(ghostId, distance)) {
        // The limit itself is within reach: at 270 the battle button appears, at 271 the bait
        // button is shown disabled instead.
        if (distance <= kBattleReach) {
            show(baitNBattle, false, true);
            show(battle, true, true);
        } else {
            show(baitNBattle, true, false);
            show(battle, false, true);
        }
        baited = true;
    } else {
        show(baitNBattle, true, true);
        show(battle, false, true);
    }
    if (auto* panel = Refs.Component<TrackMomo>(*this, "trackMomo"))
        panel->RefreshCharcterProfile(ghostId, baited);
    // Shown last, so the panel does not appear with the previous ghost's data.
    Refs.SetActive(*this, "MomoTrackPanel", true);
}

// --- UntrackGhost ---

OperationTable UntrackGhost::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(UntrackGhost, StopTrackingGhost)};
    return kTable;
}

// Undoes the tracking as TrackMomo::UnTrackGhost does, but leaves the panel alone.
void UntrackGhost::StopTrackingGhost() {
    if (Connection* c = ConnectionOf(*this, Refs)) c->UndoTrackGhost();
}

} // namespace skv
