// Connection: laying a selective bait, sending bait messages, and the baits'
// backend calls whose answers are only logged (UpdateBaits, DeleteBaits).
#include "core/connection.h"

#include "core/game_context.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "hunt/bait_battery_check.h"
#include "hunt/bait_support.h"
#include "hunt/tracking_dialogs.h"
#include "map/map_nav.h"
#include "map/set_geolocation.h"
#include "model/backend_records.h"
#include "net/outbound.h"
#include "ui/audio_system.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace skv {

namespace {

// Posts a bait call whose answer is logged and otherwise ignored.
template <typename R> void PostLogged(Connection& c, std::string_view endpoint, const R& record) {
    // Game can be null, in which case the call is dropped with a warning and the caller is not
    // told.
    if (!c.Game) {
        SKV_LOG_WARN("{}: this game has no backend", endpoint);
        return;
    }
    BackendClient(c.Game->Backend, c.Baits.Life)
        .Post(endpoint, record, [name = std::string(endpoint)](const BackendResponse& r) {
            if (r.Success)
                SKV_LOG_INFO("{}: {}", name, r.Status);
            else
                SKV_LOG_WARN("{}: {} {} (ignored)", name, r.Status, r.Reason);
        });
}

} // namespace

void Connection::SendBait(const std::string& message, const std::string& orderid) {
    SendTracked(orderid, message);
}

// Sends the operational baits, including those switched off, since the test looks at BaitStatus
// and not at Active. They are copied under the lock and posted after its release.
void Connection::UpdateBaits() {
    auto gamer = GetGamer();
    if (!gamer) return;
    BaitsToUpdate request;
    SetCredentials(request, *gamer);
    {
        std::lock_guard lock(Locks.LockBait);
        for (const Bait& b : gamer->Baits)
            if (b.BaitStatus == bait_status::Operational) request.Baits.push_back(b);
    }
    if (request.Baits.empty()) return;
    PostLogged(*this, "UpdateBaits", request);
}

// Charges the time spent away to the working baits. It works in two passes: names are gathered
// under LockBait, then the markers are adjusted without it.
void Connection::CatchUpBaitCharges(std::int64_t seconds) {
    auto gamer = GetGamer();
    if (!gamer || seconds <= 0) return;
    std::vector<std::string> working;
    {
        std::lock_guard lock(Locks.LockBait);
        // A bait without a name is left out, since its marker could not be looked up.
        for (const Bait& b : gamer->Baits)
            if (IsWorkingBait(b) && b.BaitName) working.push_back(*b.BaitName);
    }
    // Clamped before narrowing: 3,000,000,000 seconds becomes 2,147,483,647 instead of wrapping to
    // a negative time.
    const auto away = static_cast<std::int32_t>(
        std::min<std::int64_t>(seconds, std::numeric_limits<std::int32_t>::max()));
    for (const std::string& name : working) {
        GameObject* marker = GetMarker(name);
        GameObject* battery = marker ? marker->FindChildOrNull("BaitBatteryCharge") : nullptr;
        if (auto* check = battery ? battery->GetComponent<BaitBatteryCheck>() : nullptr)
            check->AdjustBaitCharge(away); // no marker: skipped
    }
}

// Removes nothing from the local profile; CheckBaitsExpriy erases its spent baits before calling
// this, so the refresh already sees the shorter list.
void Connection::DeleteBait(std::int32_t bait_id) {
    RefreshBaitGrid(*this);
    auto gamer = GetGamer();
    if (!gamer) return;
    BaitToRemove request;
    SetCredentials(request, *gamer);
    request.BaitId = bait_id;
    PostLogged(*this, "DeleteBaits", request);
}

// Lays a picked selective bait at the player's position for one ghost: it marks the bait
// operational under the lock, keeps a copy, and builds the server message from that copy. The
// intro volume lowered at the start is restored on both ways out.
void Connection::SetBaitSE(const std::string& ghost_id) {
    AudioSystem* music = MusicOf(*this);
    if (music) music->ReduceIntroVolume();
    if (GameObject* loading = Ref("MomoPanelLoading")) loading->SetActive(true);
    auto gamer = GetGamer();
    GameObject* mapObject = Ref("map");
    MapNav* nav = mapObject ? mapObject->GetComponent<MapNav>() : nullptr;
    // Without a MapNav the position falls back to 0, 0.
    const float lat = nav ? nav->userLat : 0.0f;
    const float lon = nav ? nav->userLon : 0.0f;

    std::optional<Bait> laid;
    if (gamer) {
        std::lock_guard lock(Locks.LockBait);
        Bait* chosen = nullptr;
        // There is no break, so with several candidates the last one in the profile is used. The
        // pointer aims into the profile's list and is used only while the lock is held.
        for (Bait& b : gamer->Baits)
            if (b.BaitStatus == bait_status::Picked && b.BaitType == kSelectiveBait) chosen = &b;
        if (chosen) {
            // The local clock is shifted to server time: 12:00:10 with a difference of -5 is
            // stored as 12:00:05. CheckBaitsExpriy corrects the login time the same way before
            // comparing the two.
            chosen->TrapSetDate = FromSystemTime(Now(), DateTimeKind::Utc)
                                      .AddSeconds(ServerClock.SecondsDiffWithServer.load());
            chosen->Lat = lat;
            chosen->Lng = lon;
            chosen->Active = true;
            chosen->BaitStatus = std::string(bait_status::Operational);
            laid = *chosen;
        }
    }
    // Also taken when there is no profile. The loading panel and the volume changed above have to
    // be put back here, because the function returns early.
    if (!laid) {
        // Selective baits owned, none in the inventory: nothing can be laid.
        SKV_LOG_WARN("SetBaitSE: no picked selective bait for {}", ghost_id);
        if (GameObject* loading = Ref("MomoPanelLoading")) loading->SetActive(false);
        ShowTrackingDialog(*this, DialogKind::OutOfSelectiveBaits);
        EnableClickingMomoAndGoodMomo(false);
        if (music) music->NormalIntroVolume();
        return;
    }
    // The marker comes when the server reports the ghost trapped, at the
    // bait's own position.
    if (GameObject* templ = Ref("SelectiveBaitPref"))
        if (auto* geo = templ->GetComponent<SetGeolocation>()) {
            // Written to the template itself, not to a marker, as no marker is created here.
            geo->lat = lat;
            geo->lon = lon;
            geo->IsGhost = false;
        }

    const std::string own = OwnCallSign(*this);
    // The same id goes into the message and to SendTracked, so it is generated once and kept.
    const std::string orderId = own + Link.OrderIds.GenerateNewRandomId();
    std::string city;
    {
        std::lock_guard lock(Locks.LockCity);
        city = Ghosts.currentCity;
    }
    const std::string name = laid->BaitName.value_or("");
    const std::string owner = laid->Gamer.value_or(own);
    // The cast drops the fraction, so a battery of 59.9 is sent as 59.
    outbound::BaitPlacement placement{.BaitName = name,
                                      .Owner = owner,
                                      .Latitude = laid->Lat,
                                      .Longitude = laid->Lng,
                                      .Range = laid->Range,
                                      .Capacity = laid->Capacity,
                                      .BatteryCharge = static_cast<int>(laid->BatteryCharger),
                                      .LaidAt = laid->TrapSetDate,
                                      .City = city};
    SendBait(outbound::SetBaitSE(orderId, placement, ghost_id), orderId);
    SKV_LOG_INFO("selective bait {} laid for {}", name, ghost_id);
    EnableClickingMomoAndGoodMomo(false);
    if (music) {
        music->PlayBait();
        music->NormalIntroVolume();
    }
}

} // namespace skv
