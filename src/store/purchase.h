// A store purchase from the coins to the backend's answer. The coins are taken
// once, when the player buys; the purchase is kept on the device until the
// backend has answered each kind: the items it returns join the profile, a
// refusal gives that kind's coins back, and a purchase left without an answer
// (timed out, paused, restarted) is sent again at the next login with the same
// item ids, which the backend stores only once.
#pragma once

#include "model/backend_records.h"
#include "model/fields.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace skv {

class Connection;
class GameContext;

struct PendingPurchase {
    std::vector<BaitUnitShopping> Baits;
    std::vector<BoosterUnitShopping> Boosters;
    std::vector<BottleUnitShopping> Bottles;

    SKV_RECORD(PendingPurchase, Baits, Boosters, Bottles)

    bool Empty() const { return Baits.empty() && Boosters.empty() && Bottles.empty(); }
};

// The device file that keeps purchases awaiting the backend.
inline constexpr const char* kPendingPurchaseFile = "store_pending.json";
std::optional<PendingPurchase> LoadPendingPurchase(const GameContext& game);
// Writes the file, or removes it when nothing is pending.
void SavePendingPurchase(const GameContext& game, const PendingPurchase& pending);

// Takes the coins of `purchase` and sends it; false (nothing changed) when
// the balance does not cover it or the list is empty.
bool BuyItems(Connection& c, PendingPurchase purchase);
// Sends every kind of `pending` to the backend; each answer settles its kind.
void SendPurchase(Connection& c, const PendingPurchase& pending);

} // namespace skv
