// Baits laid on the world's game server.
#include "world/game/bait_traps.h"

#include "engine/base/log.h"
#include "net/outbound.h"
#include "net/protocol_fields.h"
#include "net/server_messages.h"
#include "world/backend/endpoint_support.h"

#include <algorithm>
#include <cmath>

namespace skv::world {

namespace {

// The longest battery the server believes when the backend's row names none.
constexpr double kMaxBatterySeconds = 24.0 * 3600.0;

} // namespace

// --- BaitRows ---

ErrorOr<std::unique_ptr<BaitRows>> BaitRows::Open(const std::filesystem::path& databaseFile) {
    std::unique_ptr<BaitRows> rows(new BaitRows());
    SKV_TRY_ASSIGN(rows->db_, SqliteDb::Open(databaseFile));
    return rows;
}

BaitRows::~BaitRows() = default;

// Reads the account's baits one by one and decodes each body, since the name is matched inside the
// JSON. An unknown account, no matching name and a database error all give nothing; only the error
// is logged.
std::optional<BaitRow> BaitRows::Find(const std::string& owner, const std::string& baitName) {
    try {
        std::lock_guard lock(mutex_);
        const auto account = FindAccountId(*db_, LowerCallSign(owner));
        if (!account) return std::nullopt;
        auto statement = db_->Prepare("SELECT body FROM baits WHERE account_id = ?1");
        statement.Bind(1, *account);
        while (statement.Step()) {
            const Bait bait = ReadStored<Bait>(statement.Text(0));
            if (bait.BaitName != baitName) continue;
            // A missing type becomes an empty string, which Lay treats as not selective.
            return BaitRow{bait.Range, bait.ChargerCapacity, bait.BaitType.value_or("")};
        }
    } catch (const SqliteError& e) {
        SKV_LOG_WARN("world game: bait rows unreadable ({})", e.what());
    }
    return std::nullopt;
}

// --- BaitTraps ---

bool BaitTraps::HeldByAnother(const WorldGhost& ghost, const std::string& hunter,
                              const GhostTracking& tracking) {
    // There are two separate claims to check: the one on the ghost's own record and the one in the
    // tracker list. A claim by this same hunter does not count as another's.
    if (!ghost.ST.empty() && ghost.GR != hunter) return true;
    const auto tracker = tracking.TrackerOf(ghost.ID);
    return tracker && *tracker != hunter;
}

// Malformed messages throw ProtocolError; refused baits are logged and return an empty list, as
// does a successful lay. The one message this can return tells the hunter that the chosen ghost is
// taken.
std::vector<TrapMessage> BaitTraps::Lay(std::string_view text, const std::string& hunter,
                                        const std::string& city, Clock::time_point now,
                                        const GhostWorld& ghosts, const GhostTracking& tracking) {
    const MessageFields f(text);
    const bool selective = f.At(0) == "SetBaitSE";
    // order id, bait name, owner, lat, lng, range, capacity, battery, date, ms,
    // [ghost id,] city
    const std::string orderId = f.Text(1);
    const std::string name = f.Text(2);
    const std::string owner = f.Text(3);
    const double lat = f.Float(4), lng = f.Float(5);
    const int range = f.Int(6);
    const int battery = f.Int(8);
    (void)f.WireDateTime(9); // the client's lay time: read, but the server's clock counts
    // In a plain message this position holds the city, so it is read as a ghost id only for the
    // selective kind.
    const std::string chosen = selective ? f.Text(11) : std::string();
    if (name.empty()) throw ProtocolError("the bait has no name");
    // Comparisons with NaN are false, so the limits alone would let NaN through; the finite test
    // must stay. Exactly 90 and 180 are accepted.
    if (!std::isfinite(lat) || !std::isfinite(lng) || std::abs(lat) > 90.0 || std::abs(lng) > 180.0)
        throw ProtocolError("the bait's position is not on the globe");
    if (owner != hunter) {
        SKV_LOG_WARN("world game: {} lays {} of {}; refused", hunter, name, owner);
        return {};
    }
    if (range <= 0 || battery <= 0) {
        SKV_LOG_WARN("world game: {} lays {} with range {} and battery {}; refused", hunter, name,
                     range, battery);
        return {};
    }
    if (selective && chosen.empty()) throw ProtocolError("the selective bait names no ghost");
    {
        // A repeat with the same order id keeps the first bait, with its lay time and any trapped
        // ghost; a new order id goes on and replaces it. The lock ends with this block, so the
        // database read below does not hold up Step.
        std::lock_guard lock(mutex_);
        if (auto it = byName_.find(name);
            it != byName_.end() && it->second.Owner == hunter && it->second.OrderId == orderId)
            return {}; // the same message again
    }
    // With no lookup function set, every bait is refused here.
    const std::optional<BaitRow> row = rows_ ? rows_(hunter, name) : std::nullopt;
    if (!row) {
        SKV_LOG_WARN("world game: {} lays {}, which the backend does not hold; refused", hunter,
                     name);
        return {};
    }
    // Refuses a mismatch both ways: a normal bait laid as selective and a selective bait laid as
    // normal.
    if ((row->BaitType == "Selective") != selective) {
        SKV_LOG_WARN("world game: {} lays {} as the wrong kind of bait; refused", hunter, name);
        return {};
    }
    // A differing range is only logged; the backend's value is the one stored in the bait.
    if (row->Range != range)
        SKV_LOG_WARN("world game: {} lays {} with range {}; the backend says {}", hunter, name,
                     range, row->Range);
    // The client may claim less than the row's capacity but not more: with a capacity of 300, a
    // battery of 600 counts as 300 and one of 120 stays 120. A capacity of 0 falls back to the
    // day-long limit.
    const double seconds = std::min<double>(battery, row->ChargerCapacity > 0 ? row->ChargerCapacity
                                                                              : kMaxBatterySeconds);
    if (selective) {
        const std::optional<WorldGhost> ghost = ghosts.Find(chosen);
        // Step repeats this test when the bait starts to lure; testing here as well tells the
        // hunter at once.
        if (!ghost || ghost->ST == "C" || HeldByAnother(*ghost, hunter, tracking)) {
            SKV_LOG_INFO("world game: {} baits {}, which is taken or gone", hunter, chosen);
            std::lock_guard lock(mutex_);
            byName_.erase(name);
            return {TrapMessage{hunter, server::SelectiveTaken(name), {}}};
        }
    }
    LaidBait bait;
    bait.Name = name;
    bait.Owner = hunter;
    bait.OrderId = orderId;
    bait.City = city;
    bait.Lat = lat;
    bait.Lng = lng;
    bait.Range = row->Range;
    bait.Selective = selective;
    bait.ChosenGhost = chosen;
    bait.LaidAt = now;
    // The seconds are a double, so the sum needs a cast to the clock's own tick.
    bait.ExpiresAt =
        now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    SKV_LOG_INFO("world game: {} laid {} ({} m, {} s) in {}", hunter, name, bait.Range,
                 static_cast<long long>(seconds), city);
    std::lock_guard lock(mutex_);
    // Baits are keyed by name, so a new order for the same name takes the place of the earlier
    // one.
    byName_[name] = std::move(bait);
    return {};
}

// Makes one pass over the laid baits: each is removed when spent, left waiting, or tried on a
// ghost. Returns the messages for the caller to deliver.
std::vector<TrapMessage> BaitTraps::Step(Clock::time_point now, GhostWorld& ghosts,
                                         const GhostTracking& tracking,
                                         const std::function<bool(const std::string&)>& online) {
    std::vector<TrapMessage> out;
    // Held for the whole pass, also during the ghost, tracker and online calls, so Lay cannot
    // change the map under the iterator.
    std::lock_guard lock(mutex_);
    for (auto it = byName_.begin(); it != byName_.end();) {
        LaidBait& bait = it->second;
        // Expiry is tested first, so the battery runs down even while the owner is offline or the
        // lure delay lasts. A trapped ghost is released before its bait is erased.
        if (now >= bait.ExpiresAt) {
            if (!bait.Trapped.empty()) ghosts.Release(bait.Trapped, bait.Owner);
            SKV_LOG_INFO("world game: {}'s bait {} is spent", bait.Owner, bait.Name);
            it = byName_.erase(it);
            continue;
        }
        // A bait that holds a ghost keeps it until expiry and catches no second one. Without an
        // online function, owners count as online.
        if (!bait.Trapped.empty() || now < bait.LaidAt + lureDelay_ ||
            (online && !online(bait.Owner))) {
            ++it;
            continue;
        }
        if (bait.Selective) {
            // The ghost may have been taken since Lay looked, so it is fetched again. Finding and
            // trapping are separate calls, so TrapAt can still refuse. Either way the selective
            // bait is dropped and its owner told.
            const std::optional<WorldGhost> ghost = ghosts.Find(bait.ChosenGhost);
            if (!ghost || ghost->ST == "C" || HeldByAnother(*ghost, bait.Owner, tracking) ||
                !ghosts.TrapAt(bait.ChosenGhost, bait.Lat, bait.Lng, bait.Owner)) {
                out.push_back({bait.Owner, server::SelectiveTaken(bait.Name), {}});
                it = byName_.erase(it);
                continue;
            }
            bait.Trapped = bait.ChosenGhost;
        } else {
            // The nearest free ghost in range that no other hunter tracks; the
            // world's and the trackers' locks are taken one at a time.
            std::optional<WorldGhost> best;
            // Starts at the bait's range and shrinks to the best distance so far. With range 250
            // and ghosts at 180, 240 and 120 metres, 180 is taken, 240 skipped and 120 wins. A
            // ghost exactly at the range still counts, and of two at equal distance the later one
            // wins.
            double nearest = bait.Range;
            for (const WorldGhost& g : ghosts.Ghosts(bait.City)) {
                // This id test applies only to the search; a selective bait is not held to it.
                if (!g.ST.empty() || g.ID.starts_with("Good")) continue;
                if (const auto tracker = tracking.TrackerOf(g.ID);
                    tracker && *tracker != bait.Owner)
                    continue;
                const double d = GhostWorld::MetresBetween(bait.Lat, bait.Lng, g.Lt, g.Ln);
                if (d > nearest) continue;
                best = g;
                nearest = d;
            }
            // Unlike a selective bait, this one stays laid when nothing is caught and tries again
            // on the next Step.
            if (!best || !ghosts.TrapAt(best->ID, bait.Lat, bait.Lng, bait.Owner)) {
                ++it;
                continue;
            }
            bait.Trapped = best->ID;
        }
        SKV_LOG_INFO("world game: {}'s bait {} trapped {}", bait.Owner, bait.Name, bait.Trapped);
        // Goes out once per catch, since the Trapped value just set makes later passes skip this
        // bait until it expires.
        out.push_back({bait.Owner,
                       server::GhostTrapped(bait.Name, bait.Trapped, "", "", bait.Selective),
                       outbound::GhostTrappedReceived(bait.Name)});
        ++it;
    }
    return out;
}

// Several baits in one city give one entry. A spent bait still counts until Step removes it.
std::set<std::string> BaitTraps::Cities() const {
    std::lock_guard lock(mutex_);
    std::set<std::string> cities;
    for (const auto& [name, bait] : byName_) cities.insert(bait.City);
    return cities;
}

// Returns copies, so the caller can read them after the lock is released; later changes do not
// show in them.
std::vector<LaidBait> BaitTraps::Baits() const {
    std::lock_guard lock(mutex_);
    std::vector<LaidBait> all;
    for (const auto& [name, bait] : byName_) all.push_back(bait);
    return all;
}

} // namespace skv::world
