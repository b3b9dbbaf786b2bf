// Who tracks which ghost, and the game server's answers to tracking: a ghost
// still in the world and held by no other hunter gets an animation plan
// ("AnimationPlan:" + order id + ":" + plan, resent until the client says
// "ReceivedAnimationPlan:"); a ghost that is gone or held by someone else
// gets "NoAnimationPlan". The holder's squad mates may follow the hunt, and
// anyone may follow a ghost in battle (to join or watch it).
// "UnTrackGhost:"/"UnTrackGoodGhost:" free it.
#pragma once

#include "world/game/ghost_characters.h"
#include "world/game/ghost_world.h"

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace skv::world {

struct TrackingReply {
    std::string Text;
    std::string AnswerPrefix; // empty: no answer is expected
};

class GhostTracking {
public:
    // Handles a tracking message from the logged-in `hunter`; none for any
    // other message. `orderId` makes the server's own order ids. Throws
    // ProtocolError on a message too short for its name.
    std::optional<TrackingReply> Handle(std::string_view text, const std::string& hunter,
                                        const GhostWorld& ghosts,
                                        const std::function<std::string()>& orderId);
    // The hunter left: every ghost they tracked is free again.
    void Forget(const std::string& hunter);
    // Who holds this ghost, if anyone.
    std::optional<std::string> TrackerOf(const std::string& ghostId) const;
    // Whether the hunter tracks this ghost (holding it or following its hunt).
    bool Tracks(const std::string& hunter, const std::string& ghostId) const;
    // The ghost's hunt is over (captured, or its battle ran out): nobody tracks it.
    void Release(const std::string& ghostId);

private:
    struct Holder {
        std::string Hunter;
        std::string Squad;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Holder> byGhost_;
    std::map<std::string, std::string> following_; // hunter -> ghost held by another
};

} // namespace skv::world
