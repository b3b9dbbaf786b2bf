// The battery of a laid bait.
#include "hunt/bait_battery_check.h"

#include "core/connection.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "hunt/bait_support.h"
#include "ui/audio_system.h"

#include <mutex>

namespace skv {

namespace {
// Runs down a laid bait's charge and clears the bait away once it is spent. Start finds the bait
// by the parent marker's name, Update turns frame time into ticks, and Tick writes the new charge
// back to the gamer's bait, handing over to Spent at zero. The bait list is read and changed here
// under LockBait.
constexpr float kTick = 1.0f;           // seconds of game time
constexpr float kMusicBackAfter = 3.0f; // seconds of ticks
} // namespace

Connection* BaitBatteryCheck::Controller() const {
    return Refs.Component<Connection>(*this, "MePlayer");
}

void BaitBatteryCheck::AdjustBaitCharge(std::int32_t seconds) {
    AdjustCharge = true;
    charge_adjust = seconds;
}

void BaitBatteryCheck::EndBattery() { end_battery = true; }

void BaitBatteryCheck::Start() {
    GameObject* marker = Owner().Parent();
    bait_name = marker ? marker->Name() : std::string();
    Connection* c = Controller();
    auto gamer = c ? c->GetGamer() : nullptr;
    std::int32_t range = 0;
    if (gamer) {
        std::lock_guard lock(c->Locks.LockBait);
        if (const Bait* bait = FindBait(*gamer, bait_name)) {
            found_ = true;
            // The extra 1 makes up for the first tick's decrement: a stored 100 starts as 101 and
            // is written back as 100.
            battery_charge = bait->BatteryCharger + 1.0;
            battery_capacity = bait->ChargerCapacity;
            range = bait->Range;
        }
    }
    if (!found_) {
        SKV_LOG_WARN("BaitBatteryCheck: no bait {} for this marker; its battery stays off",
                     bait_name);
        return;
    }
    // A range other than these three leaves the picture as it was.
    const int picture = range == 250 ? 0 : range == 500 ? 1 : range == 750 ? 2 : -1;
    if (picture >= 0)
        if (auto* bat = Refs.Component<Image>(*this, "Bat"))
            bat->Sprite = Colors[static_cast<size_t>(picture)];
}

void BaitBatteryCheck::Update(float dt) {
    if (!Running()) return;
    _time += dt;
    if (_time < kTick) return;
    // One call runs at most one tick: a frame of 2.5 seconds ticks once and leaves 1.5 for the
    // next frames.
    _time -= kTick; // the excess stays, so ticks keep one second apart
    Tick();
}

void BaitBatteryCheck::Tick() {
    Connection* c = Controller();
    auto gamer = c ? c->GetGamer() : nullptr;
    if (!gamer) return;
    ++ticks_;
    if (IntroMusicToNormal) {
        _bait_music_time += kTick;
        // Strictly greater, so counting from zero the volume returns on the fourth tick.
        if (_bait_music_time > kMusicBackAfter) {
            if (AudioSystem* music = MusicOf(*c)) music->NormalIntroVolume();
            IntroMusicToNormal = false;
        }
    }
    bool present = false;
    {
        std::lock_guard lock(c->Locks.LockBait);
        if (Bait* bait = FindBait(*gamer, bait_name)) {
            present = true;
            // A charger may have filled the bait since the last tick.
            if (bait->BatteryCharger > battery_charge) battery_charge = bait->BatteryCharger;
            // With 50 here and 80 in the bait, the charge becomes 79; a waiting adjustment of 30
            // then makes it 49, and clearing the flag takes it off once.
            battery_charge -= 1.0;
            if (AdjustCharge) {
                battery_charge -= charge_adjust;
                AdjustCharge = false;
            }
            bait->BatteryCharger = battery_charge;
        }
    }
    if (!present) {
        // The bait went elsewhere (a battle took it, an expiry removed it).
        SKV_LOG_INFO("BaitBatteryCheck: bait {} is gone; its marker goes too", bait_name);
        // Ends Running, so Update ticks no more even if this component outlives the call.
        spent_ = true;
        if (GameObject* marker = Owner().Parent()) c->RemoveMarker(marker->Name());
        return;
    }
    if (auto* label = Refs.Component<Text>(*this, "txtRange"))
        label->Value = PercentText(battery_charge, battery_capacity) + " %";
    // Comes after the label is written, so the last text still shows the charge before the drain.
    if (end_battery) battery_charge = 0.0;
    if (battery_charge <= 0.0) Spent(*c);
}

void BaitBatteryCheck::Spent(Connection& c) {
    spent_ = true;
    SKV_LOG_INFO("bait {} is spent", bait_name);
    c.UndoTrackGhostSoft();
    std::optional<std::int32_t> id;
    if (auto gamer = c.GetGamer()) {
        std::lock_guard lock(c.Locks.LockBait);
        std::erase_if(gamer->Baits, [&](const Bait& b) {
            if (!b.BaitName || *b.BaitName != bait_name) return false;
            // Copied out before the erase, as DeleteBait needs it afterwards; with no match it
            // stays empty and nothing is deleted.
            id = b.BaitId;
            return true;
        });
    }
    SaveGamerProfile(c);
    if (GameObject* marker = Owner().Parent()) c.RemoveMarker(marker->Name());
    if (id) c.DeleteBait(*id);
}

} // namespace skv
