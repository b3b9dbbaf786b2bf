// The game server's reports on the player's baits: a selective bait's ghost
// taken by another hunter, and a ghost trapped, recorded on the bait at the
// backend before tracking starts. A report the baits cannot take (an unknown
// bait, one already spent or already holding a ghost) is logged and dropped,
// so a repeated message lays, refunds and counts nothing twice.
#include "core/connection.h"

#include "core/game_context.h"
#include "engine/anim/animator.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "hunt/bait_battery_check.h"
#include "hunt/bait_support.h"
#include "hunt/hunt_setup.h"
#include "hunt/tracking_dialogs.h"
#include "model/backend_records.h"
#include "net/outbound.h"

#include <mutex>

namespace skv {

namespace {

void OnSelectiveTaken(Connection& c, const ActionToTake&) {
    // The session thread already put the bait back into the inventory.
    if (GameObject* loading = c.Ref("MomoPanelLoading")) loading->SetActive(false);
    ShowTrackingDialog(c, DialogKind::GhostEngaged);
    RefreshBaitGrid(c);
}

// Why a trap report cannot be taken, or nothing when it can.
std::optional<std::string> RefusalOf(Connection& c, const std::string& baitName,
                                     const std::string& ghostId) {
    if (ghostId.empty()) return "it names no ghost";
    auto gamer = c.GetGamer();
    if (!gamer) return "there is no profile";
    std::lock_guard lock(c.Locks.LockBait);
    const Bait* bait = FindBait(*gamer, baitName);
    if (!bait) return "the player has no such bait";
    if (!IsWorkingBait(*bait)) return "the bait is not working";
    if (bait->CapturedGhostId && !bait->CapturedGhostId->empty())
        return "the bait already holds " + *bait->CapturedGhostId;
    return std::nullopt;
}

void OnGhostTrapped(Connection& c, const ActionToTake& a) {
    const std::string baitName = a.Parameter.value_or("");
    const std::string ghostId = a.Parameter1.value_or("");
    if (auto refused = RefusalOf(c, baitName, ghostId)) {
        SKV_LOG_WARN("GhostTrapped {} {}: ignored, {}", baitName, ghostId, *refused);
        return;
    }
    SKV_LOG_INFO("GhostTrapped {} {}", baitName, ghostId);
    if (a.Paramater2 == "true") {
        GameObject* templ = c.Ref("SelectiveBaitPref");
        if (templ && !c.GetMarker(baitName)) {
            float lat = 0.0f, lon = 0.0f;
            if (auto gamer = c.GetGamer()) {
                std::lock_guard lock(c.Locks.LockBait);
                if (const Bait* bait = FindBait(*gamer, baitName)) {
                    lat = bait->Lat;
                    lon = bait->Lng;
                }
            }
            CreateBaitMarker(c, *templ, baitName, lat, lon);
        }
        if (GameObject* loading = c.Ref("MomoPanelLoading")) loading->SetActive(false);
        if (GameObject* panel = c.Ref("MomoTrackPanel")) panel->SetActive(false);
    }
    // The ghost goes on the bait before the working baits go to the backend,
    // so whichever of the two calls lands last the stored bait holds it.
    if (auto gamer = c.GetGamer()) {
        std::lock_guard lock(c.Locks.LockBait);
        if (Bait* bait = FindBait(*gamer, baitName)) bait->CapturedGhostId = ghostId;
    }
    c.UpdateBaits();
    RefreshBaitGrid(c);
    c.UpdateBaitGhostCaptured(baitName, ghostId);
}

// Whether the bait still holds this ghost and works (its answer may come
// after the bait was spent).
bool StillHolds(Connection& c, const std::string& baitName, const std::string& ghostId) {
    auto gamer = c.GetGamer();
    if (!gamer) return false;
    std::lock_guard lock(c.Locks.LockBait);
    const Bait* bait = FindBait(*gamer, baitName);
    return bait && IsWorkingBait(*bait) && bait->CapturedGhostId == ghostId;
}

} // namespace

void AddBaitActions(DispatchTable& table) {
    table.Add(actions::SelectiveTaken, OnSelectiveTaken);
    table.Add(actions::GhostTrapped, OnGhostTrapped);
}

void Connection::UpdateBaitGhostCaptured(const std::string& bait_name,
                                         const std::string& captured_ghost_id) {
    auto gamer = GetGamer();
    if (!gamer) return;
    if (GameObject* marker = GetMarker(bait_name)) {
        if (GameObject* battery = marker->FindChildOrNull("BaitBatteryCharge"))
            if (auto* check = battery->GetComponent<BaitBatteryCheck>())
                check->GhostCaptured = captured_ghost_id;
        if (auto* animator = marker->GetComponent<Animator>()) animator->SetTrigger("RedBait");
    }
    std::optional<Bait> record;
    {
        std::lock_guard lock(Locks.LockBait);
        if (Bait* bait = FindBait(*gamer, bait_name)) {
            bait->CapturedGhostId = captured_ghost_id;
            record = *bait;
        }
    }
    if (!record) {
        SKV_LOG_WARN("UpdateBaitGhostCaptured: no bait {}", bait_name);
        return;
    }
    SaveGamerProfile(*this);
    if (!Game) {
        SKV_LOG_WARN("UpdateBaitGhostCaptured: this game has no backend");
        return;
    }
    BaitToUpdate request;
    SetCredentials(request, *gamer);
    request.Bait = *record;
    BackendClient(Game->Backend, Baits.Life)
        .Post(
            "UpdateBaitGhostCaptured", request,
            [this, bait_name, captured_ghost_id](const BackendResponse& r) {
                if (!r.Success) {
                    ++Baits.CaptureErrorsReported;
                    const std::string report = outbound::XrrorUpdateBaitGhostCaptured(
                        OwnCallSign(*this), captured_ghost_id, r.Body.empty() ? r.Reason : r.Body);
                    SKV_LOG_WARN("UpdateBaitGhostCaptured: {} {}; tracking does not start ({})",
                                 r.Status, r.Reason, report);
                    SendToGameServer(report);
                    return;
                }
                if (!StillHolds(*this, bait_name, captured_ghost_id)) {
                    SKV_LOG_WARN("UpdateBaitGhostCaptured: {} is spent; {} is not tracked",
                                 bait_name, captured_ghost_id);
                    return;
                }
                ++Baits.CapturesConfirmed;
                SKV_LOG_INFO("UpdateBaitGhostCaptured: {} holds {}", bait_name, captured_ghost_id);
                Bait_Track_BattlScene(captured_ghost_id);
            });
}

} // namespace skv
