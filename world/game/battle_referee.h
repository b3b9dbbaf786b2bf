// The battle referee. The first hunter to report visual contact with a ghost
// ("GamerHasVisual:") starts its battle: the ghost shows "IV" in the feed
// ("IVT" when it was trapped), and the hunter is told "StartFirstScene" with
// the role "First", the animation's start a few seconds ahead on the server's
// clock and the ghost's power. Later reports join: the first hunter's squad
// mates (as the backend has the squad) fight ("StartFirstScene", role
// "Second", the same start and the power left; "JoinAttack" between them and
// every attacker already in), anyone else watches ("BattleViewer"). Each
// "GhostHit:" from an attacker takes one from the power and is shown to the
// other attackers ("GhostHitAttackers" with the power left) and the watchers
// ("GhostHitViewers"); the hit that uses the power up captures the ghost:
// "GhostCaptured" naming the winner to everyone in the battle, the ghost "C".
// A battle whose plan ran out first ends, and the ghost roams again. A report
// or hit from a hunter who does not track the ghost, is not in its battle,
// or comes after the end, is ignored and logged once; a resent message (same
// order id) changes nothing.
#pragma once

#include "net/protocol_fields.h"
#include "world/game/ghost_tracking.h"
#include "world/game/ghost_world.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace skv::world {

struct BattleMessage {
    std::string Hunter;
    std::string Text;
    std::string AnswerPrefix; // empty: sent once
};

struct BattleSettings {
    // How far ahead of the first report the animation starts.
    std::chrono::milliseconds FirstLead{3'000};
    // How long after the plan's end a capture may still come (the client
    // waits 3 s for the server's word once the power is used up).
    std::chrono::milliseconds Grace{5'000};
    // How long an ended battle is remembered, to tell late hits from strays.
    std::chrono::milliseconds Remember{600'000};
};

class BattleReferee {
public:
    using Clock = std::chrono::system_clock;
    // The hunter's squad as the backend has it; none without one.
    using SquadOf = std::function<std::optional<std::string>(const std::string& hunter)>;
    using OrderIds = std::function<std::string()>;

    BattleReferee(BattleSettings settings, SquadOf squadOf);

    // "GamerHasVisual:" (order id, ghost id, squad, own) from the logged-in
    // `hunter`, already acknowledged. Throws ProtocolError when too short.
    std::vector<BattleMessage> Visual(const MessageFields& f, const std::string& hunter,
                                      Clock::time_point now, GhostWorld& ghosts,
                                      GhostTracking& tracking, const OrderIds& orderId);
    // "GhostHit:" (order id, ghost id, squad, own), likewise.
    std::vector<BattleMessage> Hit(const MessageFields& f, const std::string& hunter,
                                   Clock::time_point now, GhostWorld& ghosts,
                                   GhostTracking& tracking, const OrderIds& orderId);
    // Ends the battles whose plan ran out; their ghosts roam again.
    void Step(Clock::time_point now, GhostWorld& ghosts, GhostTracking& tracking);

    // Observation (tests, the operator): the ghost's power left while its battle runs.
    std::optional<int> PowerLeft(const std::string& ghostId) const;
    // The seconds a battle of this ghost runs before it ends without a capture.
    static double BattleSeconds(const std::string& ghostId);

private:
    struct Battle {
        std::string GhostId;
        std::string First;
        std::optional<std::string> Squad; // the first hunter's
        std::vector<std::string> Attackers, Viewers;
        Clock::time_point Start, Ends;
        int Power = 0, Left = 0;
        std::set<std::string> Hits; // hunter + order id
    };
    struct Ended {
        std::optional<std::string> Winner;
        Clock::time_point Forget;
    };

    bool InBattle(const Battle& b, const std::string& hunter) const;
    void Finish(const std::string& ghostId, std::optional<std::string> winner,
                Clock::time_point now, GhostTracking& tracking);
    // Logs an ignored message once per ghost, hunter and reason.
    void Ignore(const std::string& ghostId, const std::string& hunter, const char* what,
                const char* why);

    BattleSettings settings_;
    SquadOf squadOf_;
    std::map<std::string, Battle> running_; // by ghost id
    std::map<std::string, Ended> ended_;
    std::set<std::string> logged_;
};

} // namespace skv::world
