// The bait panel, the chargers and the panels' close buttons.
#include "hunt/bait_chargers.h"

#include "core/connection.h"
#include "engine/anim/animator.h"
#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/input/input.h"
#include "engine/physics/physics.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "hunt/bait_support.h"
#include "hunt/track_momo.h"

#include <cmath>
#include <mutex>

namespace skv {

namespace {

// Lets the player manage a laid bait: a tap in the world records the marker's name in
// WhichBaitWasSelected and opens the bait panel, and the button actions later read that name back
// to find the bait in the profile. The profile's baits and chargers are shared state, so they are
// read and changed under LockBait, and saving waits until the lock is released. BaitPCT::Charge
// has to run before ChargerB::ChargeBait, because it builds the rows and hands a row's button the
// charge it can spend. CancelSetBait closes the panels and touches no profile data.
constexpr std::string_view kClone = "(Clone)";

std::string WithoutClone(std::string name) {
    // The search restarts after every erase, so a copy of a copy is reduced too:
    // "Bait1(Clone)(Clone)" becomes "Bait1".
    for (size_t at; (at = name.find(kClone)) != std::string::npos;) name.erase(at, kClone.size());
    return name;
}

// Depth-first search that tests the object itself before its children, so with duplicate names the
// first one in child order wins.
GameObject* FindNamed(GameObject& from, std::string_view name) {
    if (from.Name() == name) return &from;
    for (size_t i = 0; i < from.ChildCount(); ++i)
        if (GameObject* found = FindNamed(from.Child(i), name)) return found;
    return nullptr;
}

// The selected bait's name, through a component's WhichBaitWasSelected reference.
std::string SelectedThrough(const Component& self, const SceneRefs& refs) {
    auto* which = refs.Component<WhichBaitWasSelected>(self, "WhichBaitWasSelected");
    // An empty string stands both for a missing component and for no tap so far; callers test for
    // empty instead of null.
    return which ? SelectedBaitName(*which) : std::string();
}

// Does nothing when the marker or its Animator is missing, so callers need not check that the bait
// is on the map.
void SetTrigger(Connection& c, const std::string& marker, const char* trigger) {
    if (GameObject* o = c.GetMarker(marker))
        if (auto* animator = o->GetComponent<Animator>()) animator->SetTrigger(trigger);
}

// Whole percent, halves to even ("50%" for 50.5, "52%" for 51.5).
std::string ChargePercent(double charge, double capacity) {
    // Written as a negated comparison so that a NaN capacity is caught along with zero and
    // negative ones, before the division.
    if (!(capacity > 0.0)) return "0%";
    // In the default rounding mode a charge of 30 in a capacity of 80 is 37.5 and shows as 38%,
    // while 10 in 80 is 12.5 and shows as 12%.
    const double percent = std::nearbyint(charge / capacity * 100.0);
    return std::to_string(static_cast<long long>(percent)) + "%";
}

// The caller must hold LockBait. Chargers that share the name all get the value, and one without a
// name matches nothing.
void SetChargerOf(SkelvoraGamerProfile& gamer, const std::string& name, double charge) {
    for (Charger& ch : gamer.Chargers)
        if (ch.ChargerName == name) ch.Charge = charge;
}

} // namespace

std::string SelectedBaitName(const WhichBaitWasSelected& which) {
    return WithoutClone(which.WhichBaitWasClicked);
}

// --- WhichBaitWasSelected ---

GameObject* WhichBaitWasSelected::BaitAt(glm::vec2 screen) const {
    const Camera* camera = Refs.Component<Camera>(*this, "camera");
    return camera ? TaggedObjectAt(GetScene(), *camera, screen, "Bait") : nullptr;
}

// Polls for a press once per frame and does nothing in a scene without services or a pointer.
void WhichBaitWasSelected::Update(float) {
    if (!GetScene().HasServices() || !GetScene().GetServices().Pointer) return;
    glm::vec2 at;
    if (!GetScene().GetServices().Pointer->WorldPressThisFrame(&at)) return;
    // Ghosts are asked before baits, so where the two overlap the tap does not also open the bait
    // panel. DontCheck drops the tap altogether.
    if (auto* ghosts = Refs.Component<SkelvoraClicked>(*this, "SkelvoraClickGO")) {
        if (ghosts->DontCheck || ghosts->GhostAt(at)) return;
    }
    if (GameObject* bait = BaitAt(at)) Tapped(bait->Name());
}

void WhichBaitWasSelected::Tapped(const std::string& baitName) {
    // Stored before the panel is activated, so whatever runs on activation already finds the new
    // bait. The name is kept raw; SelectedBaitName strips the copy suffix on reading.
    WhichBaitWasClicked = baitName;
    Refs.SetActive(*this, "BaitPCT", true);
}

// --- BaitPCT ---

OperationTable BaitPCT::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(BaitPCT, Pickup),
        SKV_OPERATION(BaitPCT, TurnOnOff),
        SKV_OPERATION(BaitPCT, Charge),
    };
    return kTable;
}

void BaitPCT::Pickup() {
    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    auto gamer = c ? c->GetGamer() : nullptr;
    const std::string name = SelectedThrough(*this, Refs);
    if (!gamer || name.empty()) return;
    // Has to come before RemoveMarker, since the trigger is sent to the marker found by this name.
    SetTrigger(*c, name, "SetPickup");
    bool picked = false;
    {
        // The lock covers just the profile change; the picked flag carries the result out, so the
        // marker, save and grid work below run without holding it.
        std::lock_guard lock(c->Locks.LockBait);
        if (Bait* bait = FindBait(*gamer, name)) {
            bait->Active = false;
            // Picked is the status BaitGrid::LoadBaits lists and SetBaitSE draws from, so it must
            // be set before the grid is refreshed.
            bait->BaitStatus = std::string(bait_status::Picked);
            picked = true;
        }
    }
    if (!picked) return;
    // Back in the inventory: off the map, so its battery stops with what it has.
    c->RemoveMarker(name);
    SaveGamerProfile(*c);
    RefreshBaitGrid(*c);
    Owner().SetActive(false);
}

void BaitPCT::TurnOnOff() {
    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    auto gamer = c ? c->GetGamer() : nullptr;
    const std::string name = SelectedThrough(*this, Refs);
    if (!gamer || name.empty()) return;
    bool active = false, found = false;
    {
        std::lock_guard lock(c->Locks.LockBait);
        if (Bait* bait = FindBait(*gamer, name)) {
            found = true;
            // Keeps the state from before the flip, which the trigger below depends on: a bait
            // that was on gets SetInActive, one that was off gets SetTrapApproaching.
            active = bait->Active;
            bait->Active = !active;
        }
    }
    if (!found) return;
    SetTrigger(*c, name, active ? "SetInActive" : "SetTrapApproaching");
    SaveGamerProfile(*c);
}

void BaitPCT::Charge() {
    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    auto gamer = c ? c->GetGamer() : nullptr;
    GameObject* list = Refs.Get(*this, "ChargerContainerList");
    GameObject* templ = Refs.Get(*this, "ChargerItem");
    if (!gamer || !list || !templ) return;
    Refs.SetActive(*this, "SetChargerPanel", true);
    std::vector<Charger> chargers;
    {
        std::lock_guard lock(c->Locks.LockBait);
        // Copied under the lock so that the rows can be built from a stable list without holding
        // it.
        chargers = gamer->Chargers;
    }
    int index = 0;
    for (const Charger& charger : chargers) {
        GameObject& item = GetScene().Instantiate(*templ, *list);
        // The row's name is the link back to the profile: ChargerB::ChargeBait reads it from the
        // button's parent to find the charger.
        item.SetName(charger.ChargerName.value_or(""));
        item.SetActive(true);
        PlaceGridRow(item, index, ItemHeight, 8.0f, 4.0f);
        if (GameObject* button = item.FindChildOrNull("ButtonCharger"))
            if (auto* charge = button->GetComponent<ChargerB>())
                charge->BatteryCharge = charger.Charge;
        if (GameObject* label = item.FindChildOrNull("txtCharger"))
            if (auto* text = label->GetComponent<Text>())
                text->Value = ChargePercent(charger.Charge, charger.ChargerCapacity);
        ++index;
    }
}

// --- ChargerB ---

OperationTable ChargerB::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(ChargerB, ChargeBait)};
    return kTable;
}

// Moves charge from this button's charger into the selected bait, then updates the profile's
// charger to match. The button must sit directly under the row that BaitPCT::Charge named, because
// the charger is looked up by the parent's name.
void ChargerB::ChargeBait() {
    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    auto gamer = c ? c->GetGamer() : nullptr;
    const std::string name = SelectedThrough(*this, Refs);
    GameObject* item = Owner().Parent();
    if (!gamer || !item) return;
    const std::string chargerName = item->Name();
    bool charged = false;
    {
        std::lock_guard lock(c->Locks.LockBait);
        if (Bait* bait = FindBait(*gamer, name)) {
            charged = true;
            const double missing = bait->ChargerCapacity - bait->BatteryCharger;
            // With capacity 60, battery 45 and a charge of 20, 15 is missing: the bait ends at 60
            // and 5 stays in the charger. A charge of 10 is less than the 15 missing, so the bait
            // ends at 55 and the charger at 0.
            if (BatteryCharge >= missing) {
                bait->BatteryCharger = bait->ChargerCapacity;
                BatteryCharge -= missing;
            } else {
                bait->BatteryCharger += BatteryCharge;
                BatteryCharge = 0.0;
            }
            // Also reached when the charge matched the missing amount exactly, which leaves 0
            // after the subtraction.
            if (BatteryCharge <= 0.0)
                // The charger is used up: it leaves the profile with its row.
                std::erase_if(gamer->Chargers,
                              [&](const Charger& ch) { return ch.ChargerName == chargerName; });
            else
                SetChargerOf(*gamer, chargerName, BatteryCharge);
        }
    }
    // Without a matching bait nothing was changed, so there is nothing to save and the charger
    // list stays open.
    if (!charged) {
        SKV_LOG_WARN("ChargerB: no bait \"{}\" to charge", name);
        return;
    }
    if (BatteryCharge <= 0.0) GetScene().Destroy(*item);
    SaveGamerProfile(*c);
    // The charger list closes as its cancel button closes it.
    for (GameObject* o : GetScene().FindAllWithTag("Charger")) GetScene().Destroy(*o);
    if (GameObject* panel = GetScene().FindWithTagOrNull("SetChargerPanel"))
        panel->SetActive(false);
}

// --- ChargeBait ---

OperationTable ChargeBait::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(ChargeBait, Charge)};
    return kTable;
}

void ChargeBait::Charge() {
    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    auto gamer = c ? c->GetGamer() : nullptr;
    const std::string name = SelectedThrough(*this, Refs);
    if (!gamer) return;
    // Here the charger's name comes from the component's own object, not its parent as in
    // ChargerB, so a copy's suffix has to come off before the lookup.
    const std::string chargerName = WithoutClone(Owner().Name());
    {
        std::lock_guard lock(c->Locks.LockBait);
        Bait* bait = FindBait(*gamer, name);
        // Leaves before anything is changed or saved; the guard releases the lock on the way out.
        if (!bait) return;
        const double room = 100.0 - bait->BatteryCharger;
        // With the bait at 70 and a charge of 50, the room is 30: the bait goes to 100 and 20
        // stays in the charger.
        if (BatteryCharge >= room) {
            bait->BatteryCharger = 100.0;
            BatteryCharge -= room;
        }
        SetChargerOf(*gamer, chargerName, BatteryCharge);
    }
    SaveGamerProfile(*c);
}

// --- CancelSetBait ---

OperationTable CancelSetBait::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(CancelSetBait, RemoveBaitChildren),
        SKV_OPERATION(CancelSetBait, RemoveChargerChildren),
        SKV_OPERATION(CancelSetBait, CloseGhostTrackPanel),
    };
    return kTable;
}

void CancelSetBait::RemoveBaitChildren() {
    for (GameObject* o : GetScene().FindAllWithTag("BaitList")) GetScene().Destroy(*o);
    if (GameObject* panel = GetScene().FindWithTagOrNull("SetBaitPanel")) panel->SetActive(false);
}

// ChargerB::ChargeBait ends with these same steps, so a change to how the charger list closes has
// to be made in both places.
void CancelSetBait::RemoveChargerChildren() {
    for (GameObject* o : GetScene().FindAllWithTag("Charger")) GetScene().Destroy(*o);
    if (GameObject* panel = GetScene().FindWithTagOrNull("SetChargerPanel"))
        panel->SetActive(false);
}

void CancelSetBait::CloseGhostTrackPanel() {
    // Looked up by name from the scene root, unlike the other two panels, which are found by tag.
    if (GameObject* panel = FindNamed(GetScene().Root(), "MomoTrackPanel")) panel->SetActive(false);
}

} // namespace skv
