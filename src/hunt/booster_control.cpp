// Connection: the boosters' side of the controller: the radar range and
// compass scale after each map image, the end of a booster, the backend
// calls, the restore after a login and the catch-up after a pause.
#include "core/connection.h"

#include "core/game_context.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "hunt/booster_components.h"
#include "map/map_nav.h"
#include "model/backend_records.h"
#include "model/date_time.h"

#include <algorithm>

namespace skv {

namespace {
// Keeps the boosters of the gamer's profile, their markers on the map and the backend in step. A
// booster counts as running when its status equals the text below. At a login the charge left is
// worked out again from the start date, markers are made under BoosterHolder, and the map is
// reloaded at a zoom that fits the range. Deletions change the local profile first, then save it
// and redraw the grid; the backend calls pass no callback, so nothing here waits for an answer. A
// marker carries its booster's name, and that name is the link between the profile entry and the
// scene object.
constexpr const char* kOperational = "Operational";
// Found with this little left after a login, a booster has run out.
constexpr double kExpiredBelowSeconds = 5.0;

MapNav* MapOf(const Connection& c) {
    GameObject* map = c.Ref("map");
    return map ? map->GetComponent<MapNav>() : nullptr;
}

// Range 1000 gives zoom 14 and every other value, such as 540 or 0, gives 15. EndActiveBooster
// goes back to 16.
int ZoomFor(int range) { return range == 1000 ? 14 : 15; }

// LockScore is held for the whole write. Without Game nothing is written, and the caller's change
// stays in the record alone.
void SaveProfile(Connection& c, const SkelvoraGamerProfile& gamer) {
    if (!c.Game) return;
    std::lock_guard lock(c.Locks.LockScore);
    c.SaveGamerToDevice(gamer);
}
} // namespace

void Connection::SetBoosterRange(std::int32_t range) {
    std::optional<float> scale;
    if (range == 0 || range == 265 || range == 270)
        scale = 0.51f;
    else if (range == 540)
        scale = 1.0f;
    else if (range == 1000)
        scale = 2.0f;
    // An unlisted range, say 300, leaves both compasses at their last scale; the lines after this
    // still run for it.
    if (scale)
        for (const char* name : {"Compass", "DarkCompass"})
            if (GameObject* compass = Ref(name))
                compass->GetTransform().LocalScale = {*scale, *scale, 1.0f};
    Queues.busy_action = false;
    // Read once by the ghost-feed pacing: tracking drops a ghost now out of range.
    Ghosts.BoosterJustEnded = true;
}

// A marker waiting to be destroyed counts as absent, so a caller doesn't hand work to an object
// about to go.
GameObject* Connection::GetBoosterMarker(const std::string& name) const {
    GameObject* holder = Ref("BoosterHolder");
    if (!holder) return nullptr;
    GameObject* marker = holder->FindChildOrNull(name);
    return marker && !marker->IsPendingDestroy() ? marker : nullptr;
}

void Connection::LoadBoosterGrid() {
    GameObject* object = Ref("BoosterGrid");
    if (auto* grid = object ? object->GetComponent<BoosterGrid>() : nullptr)
        grid->LoadBoosters(GetGamer().get());
}

void Connection::UpdateBooster() {
    LoadBoosterGrid();
    auto gamer = GetGamer();
    if (!gamer || !Game) return;
    // With a stopped booster first and two running ones after it, only the second entry is sent.
    for (const Booster& b : gamer->Boosters) {
        if (b.BoosterStatus != kOperational) continue;
        BoosterToUpdate request;
        SetCredentials(request, *gamer);
        request.Booster = b;
        BackendClient(Game->Backend).Post("UpdateBooster", request, nullptr);
        return; // the first running one
    }
}

void Connection::DeleteBooster(std::int32_t booster_id, const std::string& boostername) {
    auto gamer = GetGamer();
    if (!gamer) return;
    // The profile is matched by name, the backend request by id, so callers must pass both from
    // the same booster.
    std::erase_if(gamer->Boosters, [&](const Booster& b) { return b.BoosterName == boostername; });
    SaveProfile(*this, *gamer);
    LoadBoosterGrid();
    if (!Game) return;
    BoosterToRemove request;
    SetCredentials(request, *gamer);
    request.BoosterId = booster_id;
    BackendClient(Game->Backend).Post("DeleteBooster", request, nullptr);
}

void Connection::PrcessAfterBoosterExpire() {
    DontCheckGhosts();
    // Only the map's children are hidden; the map object itself stays active.
    if (GameObject* map = Ref("map"))
        for (size_t i = 0; i < map->ChildCount(); ++i) map->Child(i).SetActive(false);
}

void Connection::EndActiveBooster() {
    if (MapNav* map = MapOf(*this)) {
        // SetBoosterRange clears busy_action once the image is laid.
        map->ForceUpdate(16, false);
    } else {
        Queues.busy_action = false; // nothing will reload: never hold the queue
    }
    // The pointer is cleared along with the destroy, so a second call skips this block.
    if (Queues.ActiveBooster) {
        GetScene().Destroy(*Queues.ActiveBooster);
        Queues.ActiveBooster = nullptr;
    }
}

void Connection::CatchUpBoosterCharges(double seconds) {
    auto gamer = GetGamer();
    // Zero or negative time is ignored; otherwise each running booster with a marker gets the full
    // amount, e.g. 90 seconds off both of two boosters.
    if (!gamer || seconds <= 0.0) return;
    for (const Booster& b : gamer->Boosters) {
        if (b.BoosterStatus != kOperational) continue;
        GameObject* marker = GetBoosterMarker(b.BoosterName.value_or(""));
        if (!marker) continue; // no marker: skipped
        if (auto* battery = marker->GetComponent<BoosterBatteryCheck>())
            battery->AdjustBoosterCharge(seconds);
    }
}

// Returns true only when createbooster is set and a running booster has more than five seconds
// left. With createbooster false it still recomputes charges and removes an expired entry, but
// touches neither markers nor map.
bool Connection::CheckBoosterExpriy(bool createbooster) {
    auto gamer = GetGamer();
    if (!gamer || gamer->Boosters.empty()) return false;
    const DateTime now = FromSystemTime(Now());
    bool result = false;
    for (Booster& b : gamer->Boosters) {
        if (b.BoosterStatus != kOperational) continue;
        const double ran =
            static_cast<double>(now.Ticks - b.BoosterSetDate.Ticks) / DateTime::kTicksPerSecond;
        // The charge comes from the start date, not from the stored value: capacity 600 started
        // 400 s ago leaves 200, while 597 s ago leaves 3, which counts as expired.
        b.BatteryCharger = b.ChargerCapacity - ran;
        SKV_LOG_INFO("CheckBoosterExpriy: {} started {:.3f} s ago, {:.3f} s left",
                     b.BoosterName.value_or(""), ran, b.BatteryCharger);
        if (b.BatteryCharger <= kExpiredBelowSeconds) {
            // Exactly zero is what the search after the loop looks for; a remainder of 3 would be
            // missed there.
            b.BatteryCharger = 0.0;
            continue;
        }
        if (!createbooster) continue;
        result = true;
        GameObject* holder = Ref("BoosterHolder");
        GameObject* original = GetScene().FindTemplateOrNull("BoosterScanner");
        // An existing marker of this name is kept, so a repeated check doesn't put a second one on
        // the map.
        if (holder && original && !GetBoosterMarker(b.BoosterName.value_or(""))) {
            GameObject& marker = GetScene().Instantiate(*original, *holder);
            marker.SetName(b.BoosterName.value_or(""));
            marker.SetActive(true);
        }
        SKV_LOG_DEBUG("active booster:{}", b.BoosterName.value_or(""));
        if (MapNav* map = MapOf(*this)) map->ForceUpdate(ZoomFor(b.Range), true);
    }
    // Only the first expired one goes at this login.
    auto expired = std::find_if(gamer->Boosters.begin(), gamer->Boosters.end(),
                                [](const Booster& b) { return b.BatteryCharger <= 0.0; });
    if (expired != gamer->Boosters.end()) {
        // Name and id are copied out because the erase below invalidates the iterator.
        const std::string name = expired->BoosterName.value_or("");
        const std::int32_t id = expired->BoosterId;
        std::erase_if(gamer->Boosters, [&](const Booster& b) { return b.BoosterName == name; });
        if (Game) {
            BoosterToRemove request;
            SetCredentials(request, *gamer);
            request.BoosterId = id;
            BackendClient(Game->Backend).Post("DeleteBooster", request, nullptr);
        }
        if (createbooster)
            if (MapNav* map = MapOf(*this)) map->ForceUpdate(16, false);
    }
    // Saved even when nothing expired, since the loop may have changed the charges.
    SaveProfile(*this, *gamer);
    LoadBoosterGrid();
    return result;
}

} // namespace skv
