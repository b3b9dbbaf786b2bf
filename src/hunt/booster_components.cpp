// The booster grid, the start button and the countdown.
#include "hunt/booster_components.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/audio/audio_source.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "map/map_nav.h"
#include "model/date_time.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace skv {

namespace {
// Takes boosters from choice to expiry. LoadBoosters fills the grid with the profile's picked
// boosters, selecting an item hands its name to DropBooster, and SetBooster makes that booster
// operational and places a marker with the same name. BoosterBatteryCheck finds its booster by its
// own object's name, drains the charge once a second and has the Connection delete it when the
// charge runs out. Names are the link between these steps, so object names must equal BoosterName.
constexpr Color kRange1000Colour{1.0f, 137.0f / 255.0f, 7.0f / 255.0f, 1.0f};
constexpr float kItemSpacing = 6.0f;

// Looks at the object itself, then at its direct children only. Null gives null, so a failed
// lookup can be passed straight in.
Text* TextOf(GameObject* o) {
    if (!o) return nullptr;
    if (auto* t = o->GetComponent<Text>()) return t;
    for (size_t i = 0; i < o->ChildCount(); ++i)
        if (auto* t = o->Child(i).GetComponent<Text>()) return t;
    return nullptr;
}

std::string Number(double v) {
    // Whole values print without decimals (30, not 30.0) and 1.5 stays "1.5". The 1e15 bound keeps
    // the cast within long long; larger values and NaN go to %g.
    if (std::floor(v) == v && std::abs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

const char* kOperational = "Operational";
const char* kPicked = "Picked";
} // namespace

// --- BoosterBatteryCheck ---

Connection* BoosterBatteryCheck::Controller() const {
    return Refs.Component<Connection>(*this, "MePlayer");
}

// The result points into the gamer's own list, so it is looked up afresh for each use and not
// kept.
Booster* BoosterBatteryCheck::Find() {
    Connection* c = Controller();
    auto gamer = c ? c->GetGamer() : nullptr;
    if (!gamer) return nullptr;
    for (Booster& b : gamer->Boosters)
        if (b.BoosterName == booster_name) return &b;
    return nullptr;
}

void BoosterBatteryCheck::SetCountdown(const std::string& text) {
    if (Text* t = TextOf(Refs.Get(*this, "BoosterCountDown"))) t->Value = text;
}

void BoosterBatteryCheck::Start() {
    booster_name = Owner().Name();
    Refs.SetActive(*this, "BoosterCountDown", true);
    Booster* b = Find();
    if (!b) {
        SKV_LOG_WARN("BoosterBatteryCheck: no booster {}", booster_name);
        return;
    }
    booster_id = b->BoosterId;
    booster_charge = b->BatteryCharger;
    booster_capacity = b->ChargerCapacity;
    if (Text* t = TextOf(Refs.Get(*this, "BoosterCountDown"))) {
        if (b->Range == 1000)
            t->TextColor = kRange1000Colour;
        else if (b->Range == 540)
            t->TextColor = colors::Green;
    }
}

void BoosterBatteryCheck::Update(float dt) {
    _time += dt;
    // Leftover time carries over: 2.5 s in one frame gives two ticks and leaves 0.5. Testing
    // booster_ended on each pass stops the ticks once one of them ends the booster.
    while (_time >= 1.0f && !booster_ended) {
        _time -= 1.0f;
        Tick();
    }
}

std::string BoosterBatteryCheck::CountdownText(double charge, double capacity) {
    // Written as a negation so that NaN is caught along with zero and negative capacity, before
    // the division.
    if (!(capacity > 0.0)) return "0%";
    std::string text = std::to_string(charge / capacity * 100.0);
    // Cuts the decimals instead of rounding: 1799 of 1800 is 99.944444 and shows "99%". The comma
    // covers locales that use it as the decimal mark.
    const size_t cut = text.find_first_of("./,");
    if (cut != std::string::npos) text.resize(cut);
    return text + "%";
}

void BoosterBatteryCheck::AdjustBoosterCharge(double seconds) {
    AdjustCharge = true;
    // Calls add up until the next Tick takes the sum off in one go: 30 and then 15 cost 45 seconds
    // of charge.
    charge_adjust += seconds;
}

void BoosterBatteryCheck::Tick() {
    booster_charge -= 1.0;
    Booster* b = Find();
    if (b) b->BatteryCharger = booster_charge;
    SetCountdown(CountdownText(booster_charge, booster_capacity));
    // Comes after the text is set, so the countdown shows the change one tick later: from 100 with
    // 45 to take off, this tick shows 99 and the next 53, each as a share of the capacity.
    if (AdjustCharge) {
        booster_charge -= charge_adjust;
        if (b) b->BatteryCharger = booster_charge;
        charge_adjust = 0.0;
        AdjustCharge = false;
    }
    // An adjustment can jump past zero, hence the test for zero or less.
    if (booster_ended || booster_charge > 0.0) return;
    Connection* c = Controller();
    Refs.SetActive(*this, "BoosterCountDown", false);
    // The booster pointer from Find is not used from here on, as the deletion can change the list
    // it points into.
    if (c) c->DeleteBooster(booster_id, booster_name);
    SetCountdown("");
    // Set before the controller check, so the ticks stop even without a Connection.
    booster_ended = true;
    if (!c) return;
    c->PrcessAfterBoosterExpire();
    c->Queues.ActiveBooster = &Owner();
    c->Queues.Boo_Coin_ActionQ.push_back("BoosterEnd");
}

// --- BoosterGrid ---

void BoosterGrid::OnEnable() {
    if (auto* scroll = Refs.Component<ScrollRect>(*this, "VerticalScroll"))
        scroll->VerticalNormalizedPosition = 1.0f;
    SelectFirst();
}

void BoosterGrid::SelectFirst() {
    // The first item may already be marked for destruction.
    if (!FirstBoosterInGrid || FirstBoosterInGrid->IsPendingDestroy()) return;
    if (auto* item = FirstBoosterInGrid->GetComponent<BoosterSelectedFromGrid>())
        item->HighlightBoosterSelection();
}

void BoosterGrid::LoadBoosters(const SkelvoraGamerProfile* profile) {
    GameObject* content = Refs.Get(*this, "BoosterGridContent");
    if (!content) return;
    // Counts on Destroy only marking the child; if children left the parent at once, the index
    // would skip every second one.
    for (size_t i = 0; i < content->ChildCount(); ++i) GetScene().Destroy(content->Child(i));
    FirstBoosterInGrid = nullptr;
    // The stored name belongs to an item that is going away; while it is empty SetBooster does
    // nothing.
    if (auto* drop = Refs.Component<DropBooster>(*this, "btnDropBooster"))
        drop->SelectedBoosterNameFromGrid.clear();
    std::vector<skv::Booster> picked;
    bool running = false;
    if (profile) {
        for (const skv::Booster& b : profile->Boosters) {
            if (b.BoosterStatus == kPicked) picked.push_back(b);
            if (b.BoosterStatus == kOperational) running = true;
        }
    }
    // Shortest range first; boosters of equal range keep the profile's order.
    std::stable_sort(
        picked.begin(), picked.end(),
        [](const skv::Booster& a, const skv::Booster& b) { return a.Range < b.Range; });
    GameObject* original = GetScene().FindTemplateOrNull(Booster);
    Color tint = colors::White;
    int index = 0;
    for (const skv::Booster& b : picked) {
        if (!original) break;
        GameObject& item = GetScene().Instantiate(*original, *content);
        item.SetName(b.BoosterName.value_or(""));
        if (b.Range == 540)
            tint = colors::Green;
        else if (b.Range == 1000)
            tint = kRange1000Colour;
        const std::string labels[2] = {std::to_string(b.Range) + "m Range",
                                       Number(b.ChargerCapacity / 60.0) + " min"};
        for (size_t k = 0; k < 2 && k < item.ChildCount(); ++k)
            if (Text* t = TextOf(&item.Child(k))) {
                t->Value = labels[k];
                t->TextColor = tint;
            }
        if (auto* rect = item.GetComponent<RectTransform>()) {
            const float h = rect->OffsetMax.y - rect->OffsetMin.y;
            // Both offsets move by the same amount, which keeps the height. With h = 100, the item
            // at index 2 moves by 212.
            rect->OffsetMin.y += index * (h + kItemSpacing);
            rect->OffsetMax.y += index * (h + kItemSpacing);
        }
        item.SetActive(true);
        if (!FirstBoosterInGrid) FirstBoosterInGrid = &item;
        ++index;
    }
    const bool any = profile && !profile->Boosters.empty();
    // Needs a profile with at least one booster, whatever its status, and none operational.
    if (GameObject* start = Refs.Get(*this, "btnDropBooster"))
        if (auto* button = start->GetComponent<Button>()) button->Interactable = !running && any;
    // While the grid is hidden the selection is left to OnEnable.
    if (Owner().ActiveInHierarchy()) SelectFirst();
}

// --- BoosterSelectedFromGrid ---

OperationTable BoosterSelectedFromGrid::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(BoosterSelectedFromGrid, HighlightBoosterSelection),
        SKV_OPERATION(BoosterSelectedFromGrid, DeBoosterSelection),
    };
    return kTable;
}

void BoosterSelectedFromGrid::HighlightBoosterSelection() {
    // Clears the mark on each sibling, this item included, before setting its own, so one item at
    // most stays marked.
    if (GameObject* parent = Owner().Parent())
        for (size_t i = 0; i < parent->ChildCount(); ++i)
            if (GameObject* mark = parent->Child(i).FindChildOrNull("SelectionBooster"))
                mark->SetActive(false);
    if (GameObject* mark = Owner().FindChildOrNull("SelectionBooster")) mark->SetActive(true);
    if (auto* drop = Refs.Component<DropBooster>(*this, "buttonDropBooster"))
        drop->SelectedBoosterNameFromGrid = Owner().Name();
    GameObject* store = Refs.Get(*this, "StorePanel");
    // A missing StorePanel counts as closed, so the click still plays. SelectFirst comes through
    // here too.
    if (!(store && store->ActiveInHierarchy()))
        if (auto* click = Refs.Component<AudioSource>(*this, "system_click")) click->Play();
}

void BoosterSelectedFromGrid::DeBoosterSelection() {
    if (GameObject* mark = Owner().FindChildOrNull("SelectionBooster")) mark->SetActive(false);
}

// --- DropBooster ---

OperationTable DropBooster::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(DropBooster, SetBooster)};
    return kTable;
}

void DropBooster::SetBooster() {
    Connection* c = Refs.Component<Connection>(*this, "MePlayer");
    auto gamer = c ? c->GetGamer() : nullptr;
    if (!gamer || SelectedBoosterNameFromGrid.empty()) return;
    // One booster at a time; a second tap finds this one running.
    skv::Booster* chosen = nullptr;
    // Runs through the whole list even after a match, because an operational booster further on
    // must still stop the start.
    for (skv::Booster& b : gamer->Boosters) {
        if (b.BoosterStatus == kOperational) return;
        if (b.BoosterName == SelectedBoosterNameFromGrid && b.BoosterStatus == kPicked) chosen = &b;
    }
    GameObject* holder = Refs.Get(*this, "BoosterHolder");
    GameObject* original = GetScene().FindTemplateOrNull(BoosterOnMap);
    // Checked before anything changes, so a missing holder or template leaves the booster picked.
    if (!chosen || !holder || !original) return;

    c->EnableClickingMomoAndGoodMomo(false);
    c->DontCheckGhosts();
    GameObject& marker = GetScene().Instantiate(*original, *holder);
    marker.SetName(SelectedBoosterNameFromGrid);

    chosen->BoosterSetDate = FromSystemTime(c->Now());
    chosen->BoosterStatus = kOperational;
    // Copied because the log line reads it after UpdateBooster.
    const int range = chosen->Range;
    auto* map = Refs.Component<MapNav>(*this, "Map");
    if (map && range == 1000)
        map->ForceUpdate(14, false);
    else if (map && range == 540)
        map->ForceUpdate(15, false);
    else
        c->CheckGhosts(); // no reload: ghost passes go on at once

    // The lock covers only the save and is released before UpdateBooster runs.
    if (c->Game) {
        std::lock_guard lock(c->Locks.LockScore);
        c->SaveGamerToDevice(*gamer);
    }
    // The grid's rebuild clears the selection: the marker keeps the name.
    c->UpdateBooster();
    Refs.SetActive(*this, "BoosterPanel", false);
    marker.SetActive(true);
    SKV_LOG_INFO("booster started: {} ({} m)", marker.Name(), range);
}

} // namespace skv
