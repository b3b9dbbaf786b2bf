// Baits on the game server: "SetBaitE:" and "SetBaitSE:" lay a bait of the
// hunter's at its position, with the range and battery the backend's row for
// that bait allows, on the server's clock. After the lure delay the nearest
// free ghost within range walks into a normal bait, and a selective bait's
// chosen ghost into it from anywhere: the ghost is "T", held by the hunter,
// and the hunter hears "GhostTrapped" until the client answers. A selective
// bait whose ghost another hunter holds (or which is gone) is answered with
// "SelectiveTaken" and dropped. A bait whose battery is up goes, and the
// ghost it held roams again. A repeated message (same order id) changes
// nothing; a bait laid again replaces its earlier laying.
#pragma once

#include "engine/base/error.h"
#include "world/game/ghost_tracking.h"
#include "world/game/ghost_world.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace skv::world {

class SqliteDb;

// What the backend keeps of one bait.
struct BaitRow {
    std::int32_t Range = 0;
    double ChargerCapacity = 0.0;
    std::string BaitType;
};
// The bait of that name the account holds at the backend, if any.
using BaitRowLookup =
    std::function<std::optional<BaitRow>(const std::string& owner, const std::string& baitName)>;

// Reads the backend's bait rows through its own connection; never writes.
class BaitRows {
public:
    static ErrorOr<std::unique_ptr<BaitRows>> Open(const std::filesystem::path& databaseFile);
    ~BaitRows();
    // Thread-safe; nothing when the account or the bait is unknown.
    std::optional<BaitRow> Find(const std::string& owner, const std::string& baitName);

private:
    BaitRows() = default;
    std::mutex mutex_;
    std::unique_ptr<SqliteDb> db_;
};

struct LaidBait {
    std::string Name;
    std::string Owner;
    std::string OrderId;
    std::string City;
    double Lat = 0.0, Lng = 0.0;
    std::int32_t Range = 0;
    bool Selective = false;
    std::string ChosenGhost; // a selective bait's
    std::chrono::system_clock::time_point LaidAt, ExpiresAt;
    std::string Trapped; // the ghost it holds; empty before
};

// A text for a hunter: sent once, or (with an answer prefix) until answered.
struct TrapMessage {
    std::string Hunter;
    std::string Text;
    std::string AnswerPrefix;
};

class BaitTraps {
public:
    using Clock = std::chrono::system_clock;
    BaitTraps(std::chrono::milliseconds lureDelay, BaitRowLookup rows)
        : lureDelay_(lureDelay), rows_(std::move(rows)) {}

    // A bait message of the logged-in `hunter`, whose session is in `city`.
    // Throws ProtocolError when the message is too short or malformed.
    std::vector<TrapMessage> Lay(std::string_view text, const std::string& hunter,
                                 const std::string& city, Clock::time_point now,
                                 const GhostWorld& ghosts, const GhostTracking& tracking);
    // The server's clock moved on: baits whose time is up go; baits that have
    // waited the lure delay trap a ghost for an owner who is `online`.
    std::vector<TrapMessage> Step(Clock::time_point now, GhostWorld& ghosts,
                                  const GhostTracking& tracking,
                                  const std::function<bool(const std::string&)>& online);

    std::vector<LaidBait> Baits() const;
    // The cities laid baits are in: each is kept while a bait lasts, with the
    // ghost it holds or waits for.
    std::set<std::string> Cities() const;

private:
    // Whether someone other than `hunter` holds or tracks the ghost.
    static bool HeldByAnother(const WorldGhost& ghost, const std::string& hunter,
                              const GhostTracking& tracking);

    std::chrono::milliseconds lureDelay_;
    BaitRowLookup rows_;
    mutable std::mutex mutex_;
    std::map<std::string, LaidBait> byName_;
};

} // namespace skv::world
