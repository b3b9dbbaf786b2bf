// The baits' side of the game session: a server message picks a bait.
#include "hunt/hunt_setup.h"

#include "core/connection.h"

#include <mutex>

namespace skv {

namespace {

// Turns the named bait from "Operational" to "Picked" in the connected player's profile, holding
// LockBait over both the search and the change, and tells the caller whether a bait was changed.
class HuntBaitLink final : public BaitSessionLink {
public:
    explicit HuntBaitLink(Connection& c) : c_(c) {}

    bool PickOperationalBait(const std::string& baitName) override {
        const auto gamer = c_.GetGamer();
        if (!gamer) return false;
        std::lock_guard lock(c_.Locks.LockBait);
        for (Bait& bait : gamer->Baits) {
            // A bait once picked no longer matches, so a repeated call cannot pick it again.
            if (bait.BaitStatus == "Operational" && bait.BaitName == baitName) {
                bait.BaitStatus = "Picked";
                return true;
            }
        }
        return false;
    }

private:
    Connection& c_;
};

} // namespace

std::unique_ptr<BaitSessionLink> MakeBaitSessionLink(Connection& c) {
    return std::make_unique<HuntBaitLink>(c);
}

} // namespace skv
