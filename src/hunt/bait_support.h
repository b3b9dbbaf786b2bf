// What the baits' pieces share: the status names, finding a bait, writing the
// profile, the battery's percentage text, bait markers on the map, the sound
// and the 1,200-coin refund.
#pragma once

#include "model/profile_records.h"

#include <optional>
#include <string>
#include <string_view>

namespace skv {

class AudioSystem;
class BaitGrid;
class Connection;
class GameObject;

namespace bait_status {
inline constexpr std::string_view Picked = "Picked";
inline constexpr std::string_view Operational = "Operational";
inline constexpr std::string_view OperationalBattleScene = "OperationalBattleScene";
} // namespace bait_status

inline constexpr std::string_view kNormalBait = "Normal";
inline constexpr std::string_view kSelectiveBait = "Selective";
// Coins a bait whose battle did not open is worth.
inline constexpr std::int32_t kBaitRefundCoins = 1200;

// "Operational", or "OperationalBattleScene", which this client reads as working.
bool IsWorkingBait(const Bait& bait);
// The bait of that name, or null. The caller holds LockBait.
Bait* FindBait(SkelvoraGamerProfile& gamer, std::string_view name);

// Writes the whole profile to the device; the bait list is copied under
// LockBait, since the session thread may change a status meanwhile.
void SaveGamerProfile(Connection& c);

// `part / whole * 100` as decimal text cut at its first ".", "/" or ","; "0"
// when `whole` is not positive.
std::string PercentText(double part, double whole);

// A marker from `templ` under the map: named `name`, at local height 1, turned
// 90 degrees about x, placed at the coordinates (not a ghost). Null without a
// map.
GameObject* CreateBaitMarker(Connection& c, const GameObject& templ, const std::string& name,
                             float lat, float lon);

// The controller's sound system and bait grid, if the scene has them.
AudioSystem* MusicOf(Connection& c);
BaitGrid* BaitGridOf(Connection& c);
// LoadBaits on the grid with the current profile.
void RefreshBaitGrid(Connection& c);

// The refund of a bait whose battle did not open: 1,200 coins, the profile
// file and the score at the backend.
void CreditBaitRefund(Connection& c);

// The player's call sign ("" without a profile).
std::string OwnCallSign(Connection& c);

// Lays `row` out as the `index`-th of a grid's rows, `height` apart from the
// list's bottom edge, inset by `side` pixels left and right and `gap` above
// and below.
void PlaceGridRow(GameObject& row, int index, float height, float side, float gap);

} // namespace skv
