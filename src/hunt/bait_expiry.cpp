// Connection::CheckBaitsExpriy: after a login, a bait laid within the last
// minute before a short absence comes back on the map with what is left of
// that minute; every other working bait of the last run is spent, refunded
// when it had trapped a ghost whose battle never opened, and deleted at the
// backend.
#include "core/connection.h"

#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"
#include "hunt/bait_support.h"
#include "hunt/tracking_dialogs.h"

#include <algorithm>
#include <mutex>

namespace skv {

namespace {
// A bait laid this long before the login keeps nothing.
constexpr double kRestoreWindowSeconds = 60.0;
// An absence this long spends every working bait.
constexpr double kLongAbsenceSeconds = 10.0;
// What is left under this is not worth a marker.
constexpr double kTooLittleLeft = 3.0;
} // namespace

void Connection::CheckBaitsExpriy() {
    auto gamer = GetGamer();
    if (!gamer) return;
    const DateTime login = Player.loginLog ? Player.loginLog->LoginDate : FromSystemTime(Now());
    // No exit date yet (a first login, a run that never paused or quit) is
    // no time away, and neither is an exit the login's clock puts later.
    const DateTime exit = Player.loginLog ? Player.loginLog->ExitDate : DateTime{};
    const double away = exit.Ticks == 0 ? 0.0 : std::max(0.0, login.SecondsSince(exit));
    // The lay time is on the server's clock; so is the login, corrected.
    const DateTime loginOnServer = login.AddSeconds(ServerClock.SecondsDiffWithServer.load());

    struct Restore {
        std::string Name;
        float Lat = 0, Lng = 0;
        double Charge = 0, Capacity = 0;
    };
    std::vector<Restore> restores;
    int refunds = 0;
    std::vector<std::int32_t> spent;
    {
        std::lock_guard lock(Locks.LockBait);
        for (Bait& bait : gamer->Baits) {
            if (bait.BaitStatus != bait_status::Operational) continue;
            // Laid in this run, before the login's answer came: not the last run's.
            if (bait.TrapSetDate.SecondsSince(loginOnServer) > 0) continue;
            bait.BatteryCharger =
                kRestoreWindowSeconds - loginOnServer.SecondsSince(bait.TrapSetDate);
            if (away >= kLongAbsenceSeconds) {
                bait.BatteryCharger = 0;
                if (bait.CapturedGhostId && !bait.CapturedGhostId->empty()) ++refunds;
            } else if (bait.BatteryCharger <= kTooLittleLeft) {
                bait.BatteryCharger = 0;
            } else {
                restores.push_back({bait.BaitName.value_or(""), bait.Lat, bait.Lng,
                                    bait.BatteryCharger, bait.ChargerCapacity});
            }
        }
        for (const Bait& bait : gamer->Baits)
            if (bait.BatteryCharger <= 0) spent.push_back(bait.BaitId);
        std::erase_if(gamer->Baits, [](const Bait& b) { return b.BatteryCharger <= 0; });
    }
    SKV_LOG_INFO("CheckBaitsExpriy: {} restored, {} spent, {} refunded (away {} s)",
                 restores.size(), spent.size(), refunds, static_cast<long long>(away));

    GameObject* templ = Ref("BaitPref");
    for (const Restore& r : restores) {
        if (!templ) break;
        // A marker of the same bait from earlier in this run starts again too.
        if (GetMarker(r.Name)) RemoveMarker(r.Name);
        GameObject* marker = CreateBaitMarker(*this, *templ, r.Name, r.Lat, r.Lng);
        GameObject* label = marker ? marker->FindChildOrNull("Range") : nullptr;
        if (auto* text = label ? label->GetComponent<Text>() : nullptr)
            text->Value = PercentText(r.Charge, r.Capacity) + " %";
    }
    for (int i = 0; i < refunds; ++i) {
        ShowTrackingDialog(*this, DialogKind::RefundConnectionLoss);
        CreditBaitRefund(*this);
    }
    for (std::int32_t id : spent) DeleteBait(id);
    SaveGamerProfile(*this);
}

} // namespace skv
