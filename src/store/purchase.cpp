// A store purchase: coins, the device record, the backend calls and their answers.
#include "store/purchase.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/base/log.h"
#include "engine/storage/atomic_file.h"
#include "model/backend_records.h"
#include "model/json.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <set>
#include <string>

namespace skv {

namespace {

// Turns a purchase into spent coins, a record on the device and one backend request for each kind
// of item bought. BuyItems takes the coins, adds the entries to the pending file and sends them.
// Settle handles each answer: success merges the returned items into the profile, a refusal gives
// the coins back, and silence leaves the entries on file. ResumePendingPurchase sends the player's
// leftover entries again by the same path. The file has to be written before sending, because
// Settle takes the answered entries off it.
std::filesystem::path PendingPath(const GameContext& game) {
    return game.Files.DataDir() / kPendingPurchaseFile;
}

// NameOf and ItemOf give the templates below one spelling for members that are named differently
// in each kind.
const OptString& NameOf(const Bait& b) { return b.BaitName; }
const OptString& NameOf(const Booster& b) { return b.BoosterName; }
const OptString& NameOf(const Bottle& b) { return b.BottleName; }
const std::optional<Bait>& ItemOf(const BaitUnitShopping& s) { return s.Bait; }
const std::optional<Booster>& ItemOf(const BoosterUnitShopping& s) { return s.Booster; }
const std::optional<Bottle>& ItemOf(const BottleUnitShopping& s) { return s.Bottle; }

template <typename Shopping> std::int64_t CostOf(const std::vector<Shopping>& list) {
    // Summed in 64 bits so that the total can be compared with the 32-bit limit before it is
    // narrowed.
    std::int64_t cost = 0;
    for (const Shopping& s : list) cost += s.Coin;
    return cost;
}

// How one kind of item travels: its endpoint, its request list, its list in
// the pending record and in the profile.
template <typename Item> struct Kind;
// The members are pointers to members, applied with .* to the record, request or profile at hand.
// A new kind needs a specialization like this plus its NameOf and ItemOf overloads.
template <> struct Kind<Bait> {
    using Shopping = BaitUnitShopping;
    using Request = AddBaits;
    static constexpr const char* kEndpoint = "AddBaits";
    static constexpr auto kPending = &PendingPurchase::Baits;
    static constexpr auto kProfile = &SkelvoraGamerProfile::Baits;
    static constexpr auto kRequest = &AddBaits::BaitUnitShoppings;
};
template <> struct Kind<Booster> {
    using Shopping = BoosterUnitShopping;
    using Request = AddBoosters;
    static constexpr const char* kEndpoint = "AddBoosters";
    static constexpr auto kPending = &PendingPurchase::Boosters;
    static constexpr auto kProfile = &SkelvoraGamerProfile::Boosters;
    static constexpr auto kRequest = &AddBoosters::BoosterUnitShoppings;
};
template <> struct Kind<Bottle> {
    using Shopping = BottleUnitShopping;
    using Request = AddBottles;
    static constexpr const char* kEndpoint = "AddBottles";
    static constexpr auto kPending = &PendingPurchase::Bottles;
    static constexpr auto kProfile = &SkelvoraGamerProfile::Bottles;
    static constexpr auto kRequest = &AddBottles::BottlesUnitShoppings;
};

// Takes the entries named `names` off the device record.
template <typename Item>
void DropFromPending(GameContext& game, const std::set<std::string>& names) {
    // Read afresh from the device, because another kind's answer or a newer purchase may have
    // changed the record since these entries were sent.
    auto pending = LoadPendingPurchase(game);
    if (!pending) return;
    std::erase_if((*pending).*Kind<Item>::kPending, [&](const auto& s) {
        return ItemOf(s) && names.contains(NameOf(*ItemOf(s)).value_or(""));
    });
    SavePendingPurchase(game, *pending);
}

// The backend's answer for one kind.
template <typename Item>
void Settle(Connection& c, const std::vector<typename Kind<Item>::Shopping>& sent,
            const BackendResponse& response) {
    using K = Kind<Item>;
    auto gamer = c.GetGamer();
    // With no player to credit, the answer is dropped and the entries stay on file.
    if (!gamer || !c.Game) return;
    std::set<std::string> names;
    for (const auto& s : sent)
        if (ItemOf(s)) names.insert(NameOf(*ItemOf(s)).value_or(""));

    if (response.Success) {
        auto items = ParseBackendBody<std::vector<Item>>(K::kEndpoint, response);
        if (items.IsError()) return; // unread: kept for the next login
        {
            // Held over both the merge and the save, so the profile that reaches the device is the
            // one just merged.
            std::lock_guard lock(c.Locks.LockScore);
            const auto append = [&] {
                auto& list = (*gamer).*K::kProfile;
                for (const Item& item : *items) {
                    // A purchase that is sent again can bring back items the profile already has;
                    // comparing names keeps each of them single.
                    const bool known = std::any_of(list.begin(), list.end(), [&](const Item& have) {
                        return NameOf(have) == NameOf(item);
                    });
                    if (!known) list.push_back(item);
                }
            };
            if constexpr (std::is_same_v<Item, Bait>) {
                // The game session changes bait statuses under LockBait.
                std::lock_guard baits(c.Locks.LockBait);
                append();
            } else {
                append();
            }
            c.SaveGamerToDevice(*gamer);
        }
        // Dropped only after the profile is saved. A crash in between leaves the entries to be
        // sent again, and the name check above absorbs the repeat.
        DropFromPending<Item>(*c.Game, names);
        if constexpr (std::is_same_v<Item, Bait>) c.LoadBaitGrid();
        if constexpr (std::is_same_v<Item, Booster>) c.LoadBoosterGrid();
        return;
    }
    if (response.Status == 0) {
        // No answer (timed out, unreachable): the backend may have stored them.
        SKV_LOG_INFO("store: {} unanswered, kept for the next login", K::kEndpoint);
        return;
    }
    // A refusal stores nothing: the coins of this kind go back.
    const std::int64_t refund = CostOf(sent);
    SKV_LOG_INFO("store: {} refused ({}), {} coins back", K::kEndpoint, response.Status, refund);
    // The entries leave the record before the coins return, so that they cannot be sent, refused
    // and refunded a second time.
    DropFromPending<Item>(*c.Game, names);
    // BuyItems keeps one purchase within 32 bits, but resumed entries may add up from several, so
    // the sum is capped before the cast.
    c.UpdateGamerScoreViaPrpgress(static_cast<std::int32_t>(
        std::min<std::int64_t>(refund, std::numeric_limits<std::int32_t>::max())));
}

template <typename Item>
void SendKind(Connection& c, const SkelvoraGamerProfile& gamer,
              const std::vector<typename Kind<Item>::Shopping>& entries) {
    using K = Kind<Item>;
    if (entries.empty() || !c.Game) return;
    typename K::Request request;
    SetCredentials(request, gamer);
    request.*K::kRequest = entries;
    BackendClient client(c.Game->Backend, c.Life);
    // The callback copies the entries, since the caller's list may be gone when the answer comes,
    // and Settle needs them for the names and the refund.
    client.Post(K::kEndpoint, request,
                [&c, entries](const BackendResponse& r) { Settle<Item>(c, entries, r); });
}

template <typename Shopping>
void Append(std::vector<Shopping>& to, const std::vector<Shopping>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

std::optional<PendingPurchase> LoadPendingPurchase(const GameContext& game) {
    auto text = storage::ReadWholeFile(PendingPath(game));
    if (text.IsError()) {
        SKV_LOG_WARN("store: {} cannot be read: {}", kPendingPurchaseFile, text.GetError().Message);
        return std::nullopt;
    }
    // A read without error can still hold no text. That is the ordinary case of nothing waiting,
    // so it is not logged.
    if (!*text) return std::nullopt;
    auto pending = FromJson<PendingPurchase>(**text);
    if (pending.IsError()) {
        SKV_LOG_WARN("store: {} does not read: {}", kPendingPurchaseFile,
                     pending.GetError().Message);
        return std::nullopt;
    }
    return std::move(pending.Value());
}

void SavePendingPurchase(const GameContext& game, const PendingPurchase& pending) {
    // An empty record is kept as no file at all, so the last answered entry also removes the file.
    if (pending.Empty()) {
        (void)storage::RemoveFileIfPresent(PendingPath(game));
        return;
    }
    // A failed write only warns. The purchase goes on, but its entries cannot be resumed after a
    // restart.
    if (auto written = storage::WriteFileAtomically(PendingPath(game), ToJson(pending));
        written.IsError())
        SKV_LOG_WARN("store: {} not written: {}", kPendingPurchaseFile, written.GetError().Message);
}

bool BuyItems(Connection& c, PendingPurchase purchase) {
    if (purchase.Empty()) return false;
    const std::int64_t cost =
        CostOf(purchase.Baits) + CostOf(purchase.Boosters) + CostOf(purchase.Bottles);
    // SpendCoins is given a 32-bit amount, so a larger total is turned away here before the cast
    // could change it.
    if (cost > std::numeric_limits<std::int32_t>::max()) return false;
    auto gamer = c.GetGamer();
    // The coins are taken last, after the other reasons to refuse, so a false result means that
    // nothing was bought.
    if (!gamer || !c.SpendCoins(static_cast<std::int32_t>(cost))) return false;
    if (c.Game) {
        // Kept with any purchase still waiting, until the backend answers.
        PendingPurchase pending = LoadPendingPurchase(*c.Game).value_or(PendingPurchase{});
        Append(pending.Baits, purchase.Baits);
        Append(pending.Boosters, purchase.Boosters);
        Append(pending.Bottles, purchase.Bottles);
        SavePendingPurchase(*c.Game, pending);
    }
    // Only the new entries go out. Older ones merged into the file above wait for
    // ResumePendingPurchase, so they are not sent twice here.
    SendPurchase(c, purchase);
    return true;
}

// Each kind is sent and answered on its own, so baits can be stored while bottles from the same
// purchase are refused and refunded.
void SendPurchase(Connection& c, const PendingPurchase& pending) {
    auto gamer = c.GetGamer();
    if (!gamer) return;
    SendKind<Bait>(c, *gamer, pending.Baits);
    SendKind<Booster>(c, *gamer, pending.Boosters);
    SendKind<Bottle>(c, *gamer, pending.Bottles);
}

void Connection::ResumePendingPurchase() {
    if (!Game) return;
    auto pending = LoadPendingPurchase(*Game);
    if (!pending || pending->Empty()) return;
    // Only this player's: another account's wait for its own login.
    auto gamer = GetGamer();
    if (!gamer) return;
    auto theirs = [&](const auto& s) {
        // An entry without an item has no owner to compare, so it is left out of the sending too.
        return !ItemOf(s) || ItemOf(s)->GamerProfileId != gamer->GamerProfileId;
    };
    // Only the loaded copy is trimmed. The file is not saved here, so other accounts' entries
    // remain on the device.
    std::erase_if(pending->Baits, theirs);
    std::erase_if(pending->Boosters, theirs);
    std::erase_if(pending->Bottles, theirs);
    if (pending->Empty()) return;
    SKV_LOG_INFO("store: a purchase awaits the backend; sending it again");
    SendPurchase(*this, *pending);
}

} // namespace skv
