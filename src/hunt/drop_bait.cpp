// Laying a normal bait from the grid.
#include "hunt/drop_bait.h"

#include "core/connection.h"
#include "engine/base/log.h"
#include "engine/ui/widgets.h"
#include "hunt/bait_support.h"
#include "hunt/track_momo.h"
#include "map/map_nav.h"
#include "net/outbound.h"
#include "ui/audio_system.h"
#include "ui/dialogs.h"

#include <algorithm>
#include <mutex>

namespace skv {

// Looked up through Refs on each call and null when no connection is found, so callers test the
// result before using it.
Connection* DropBait::Controller() const { return Refs.Component<Connection>(*this, "MePlayer"); }

void DropBait::SetButton(bool clickable) const {
    if (auto* button = Owner().GetComponent<Button>()) button->Interactable = clickable;
}

OperationTable DropBait::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(DropBait, DropTheBait)};
    return kTable;
}

// The checks have an order: a bait already working is reported first, then a missing bottle, and
// only then a selection that is not a picked normal bait, which is logged without a dialog.
void DropBait::DropTheBait() {
    Connection* c = Controller();
    auto gamer = c ? c->GetGamer() : nullptr;
    if (!gamer) return;
    auto* box = Refs.Component<SystemMessageSkel>(*this, "SkelvoraBustedDBox");
    // Both answers leave the locked block as plain flags, so `chosen` is not used after the lock
    // is released and no dialog opens under it. SetBait takes LockBait again, so it too must run
    // after the release.
    bool working = false, known = false;
    {
        std::lock_guard lock(c->Locks.LockBait);
        working = std::any_of(gamer->Baits.begin(), gamer->Baits.end(), IsWorkingBait);
        const Bait* chosen = FindBait(*gamer, SelectedBaitNameFromGrid);
        known =
            chosen && chosen->BaitStatus == bait_status::Picked && chosen->BaitType == kNormalBait;
    }
    if (working) {
        if (box) ShowDialog(*box, DialogKind::SecondBait);
        return;
    }
    std::optional<Bottle> bottle = FirstEmptyBottle(*gamer);
    if (!bottle) {
        if (box) ShowDialog(*box, DialogKind::OutOfBottles);
        return;
    }
    if (!known) {
        // The button is clickable only with a normal picked bait selected.
        SKV_LOG_WARN("DropBait: \"{}\" is no picked normal bait; nothing laid",
                     SelectedBaitNameFromGrid);
        return;
    }
    // Stored only once every check has passed; a refused press leaves the earlier bottle in place.
    c->Tracking.bottleForBattle = bottle;
    SetBait();
}

// Does not repeat DropTheBait's checks, so a direct caller must have made them. The marker comes
// first, then the record is changed under LockBait, and saving and sending follow with the lock
// released.
void DropBait::SetBait() {
    Connection* c = Controller();
    auto gamer = c ? c->GetGamer() : nullptr;
    if (!gamer) return;
    AudioSystem* music = MusicOf(*c);
    if (music) music->ReduceIntroVolume();
    c->EnableClickingMomoAndGoodMomo(false);

    auto* nav = Refs.Component<MapNav>(*this, "Map");
    const float lat = nav ? nav->userLat : 0.0f;
    const float lon = nav ? nav->userLon : 0.0f;
    const std::string name = SelectedBaitNameFromGrid;
    if (GameObject* templ = Refs.Get(*this, "BaitOnMap")) {
        if (GameObject* marker = CreateBaitMarker(*c, *templ, name, lat, lon)) {
            if (GameObject* label = marker->FindChildOrNull("Range"))
                if (auto* text = label->GetComponent<Text>()) text->Value = "100%";
        }
    }

    // A copy of the changed record, so the message can be built without holding LockBait. It stays
    // empty when no bait has the selected name; the panel still closes and the profile is still
    // saved, but nothing is sent.
    std::optional<Bait> laid;
    {
        std::lock_guard lock(c->Locks.LockBait);
        if (Bait* bait = FindBait(*gamer, name)) {
            // The local clock in UTC shifted by the server offset: 12:00:00 with an offset of -3
            // is stored as 11:59:57.
            bait->TrapSetDate = FromSystemTime(c->Now(), DateTimeKind::Utc)
                                    .AddSeconds(c->ServerClock.SecondsDiffWithServer.load());
            bait->Lat = lat;
            bait->Lng = lon;
            bait->Active = true;
            bait->BaitStatus = std::string(bait_status::Operational);
            range = bait->Range;
            laid = *bait;
        }
    }
    Refs.SetActive(*this, "BaitPanel", false);
    SetButton(false);
    SaveGamerProfile(*c);
    c->UpdateBaits();
    if (laid) {
        const std::string own = OwnCallSign(*c);
        const std::string orderId = own + c->Link.OrderIds.GenerateNewRandomId();
        std::string city;
        {
            // LockBait is already released here, so this method never holds the two locks
            // together.
            std::lock_guard lock(c->Locks.LockCity);
            city = c->Ghosts.currentCity;
        }
        const std::string bn = laid->BaitName.value_or("");
        // A bait without a recorded owner is sent under the player's own call sign.
        const std::string owner = laid->Gamer.value_or(own);
        outbound::BaitPlacement placement{.BaitName = bn,
                                          .Owner = owner,
                                          .Latitude = laid->Lat,
                                          .Longitude = laid->Lng,
                                          .Range = laid->Range,
                                          .Capacity = laid->Capacity,
                                          .BatteryCharge = static_cast<int>(laid->BatteryCharger),
                                          .LaidAt = laid->TrapSetDate,
                                          .City = city};
        c->SendBait(outbound::SetBaitE(orderId, placement), orderId);
        SKV_LOG_INFO("bait {} laid at {}, {}", bn, lat, lon);
    }
    RefreshBaitGrid(*c);
    // Undoes the volume reduction made at the start; no return lies between the two.
    if (music) {
        music->PlayBait();
        music->NormalIntroVolume();
    }
}

// Clears the selection and the selective-bait notes but keeps `range` from the last bait laid.
void DropBait::ResetParms() {
    SelectedBaitNameFromGrid.clear();
    IsBaitSelective = false;
    TrackedGhostForSelectiveBait.clear();
}

// When it says false, the selective fields keep their earlier values; ResetParms is what clears
// them.
bool DropBait::AreWeTrackingGhost() {
    Connection* c = Controller();
    if (!c || !c->Battle.TrackGhost) return false;
    IsBaitSelective = true;
    TrackedGhostForSelectiveBait = c->Tracking.GhostInTrack.GhostId;
    return true;
}

} // namespace skv
