// The baits' shared pieces.
#include "hunt/bait_support.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/ui/rect_transform.h"
#include "hunt/bait_grid.h"
#include "map/set_geolocation.h"
#include "model/backend_records.h"
#include "net/protocol_fields.h"
#include "ui/audio_system.h"

#include <cmath>
#include <mutex>

namespace skv {

// Holds the small operations the bait code builds on: judging and finding a bait, saving the
// profile, formatting a percentage, and building map markers and grid rows. Scene objects and the
// profile are looked up afresh on each call, so a missing map, grid or profile ends in a quiet
// return or a null or empty result. The bait list is guarded by LockBait: RefreshBaitGrid takes
// the lock itself, while FindBait leaves that to its caller.
bool IsWorkingBait(const Bait& bait) {
    return bait.BaitStatus == bait_status::Operational ||
           bait.BaitStatus == bait_status::OperationalBattleScene;
}

// The pointer leads into gamer.Baits, so it must not be used once the lock is released or the list
// changes.
Bait* FindBait(SkelvoraGamerProfile& gamer, std::string_view name) {
    for (Bait& b : gamer.Baits)
        if (b.BaitName && *b.BaitName == name) return &b;
    return nullptr;
}

void SaveGamerProfile(Connection& c) {
    auto gamer = c.GetGamer();
    if (!gamer || !c.Game) return;
    if (!c.SaveGamerToDevice(*gamer)) SKV_LOG_WARN("baits: the profile could not be written");
}

std::string PercentText(double part, double whole) {
    // The negated comparison catches a NaN along with zero and negative values.
    if (!(whole > 0.0)) return "0";
    const double percent = part / whole * 100.0;
    if (!std::isfinite(percent)) return "0";
    std::string text = NumberText(percent);
    // Cuts instead of rounding: 99.9 of 100 reads "99". A small negative such as -0.4 is left as
    // "-0", hence the next check.
    if (const size_t cut = text.find_first_of("./,"); cut != std::string::npos) text.resize(cut);
    if (text == "-0") text = "0";
    return text;
}

GameObject* CreateBaitMarker(Connection& c, const GameObject& templ, const std::string& name,
                             float lat, float lon) {
    GameObject* mapObject = c.Ref("map");
    if (!mapObject) return nullptr;
    GameObject& marker = c.GetScene().Instantiate(templ, *mapObject);
    marker.SetName(name);
    marker.SetActive(true);
    auto& t = marker.GetTransform();
    t.LocalPosition.y = 1.0f;
    t.LocalRotation = EulerDegrees(90.0f, 0.0f, 0.0f);
    if (auto* geo = marker.GetComponent<SetGeolocation>()) {
        geo->lat = lat;
        geo->lon = lon;
        geo->IsGhost = false;
        geo->EditorGeoLocation();
    }
    return &marker;
}

AudioSystem* MusicOf(Connection& c) {
    GameObject* o = c.Ref("MusicSystem");
    return o ? o->GetComponent<AudioSystem>() : nullptr;
}

BaitGrid* BaitGridOf(Connection& c) {
    GameObject* o = c.Ref("BaitsGrid");
    return o ? o->GetComponent<BaitGrid>() : nullptr;
}

void RefreshBaitGrid(Connection& c) {
    auto gamer = c.GetGamer();
    BaitGrid* grid = BaitGridOf(c);
    if (!gamer || !grid) return;
    SkelvoraGamerProfile copy;
    {
        // Copied under the lock but loaded after its release, so LoadBaits does not hold up other
        // users of the list.
        std::lock_guard lock(c.Locks.LockBait);
        copy.Baits = gamer->Baits;
    }
    grid->LoadBaits(copy);
}

void CreditBaitRefund(Connection& c) {
    if (!c.GetGamer()) return;
    ++c.Tracking.RefundsPaid;
    // A gain like any other: saturating, saved, shown on the coin counters, told the backend.
    c.UpdateGamerScoreViaPrpgress(kBaitRefundCoins);
}

std::string OwnCallSign(Connection& c) {
    auto gamer = c.GetGamer();
    return gamer && gamer->GamerName ? *gamer->GamerName : std::string();
}

void PlaceGridRow(GameObject& row, int index, float height, float side, float gap) {
    auto* rect = row.GetComponent<RectTransform>();
    if (!rect) return;
    const float top = static_cast<float>(index) * height;
    // Row 0 is the lowest: with height 100 and gap 5, index 2 spans 205 to 295 above the bottom
    // edge.
    rect->AnchorMin = {0.0f, 0.0f};
    rect->AnchorMax = {1.0f, 0.0f};
    rect->OffsetMin = {side, top + gap};
    rect->OffsetMax = {-side, top + height - gap};
}

} // namespace skv
