// The referee's battles, one per ghost, all under the game server's lock.
#include "world/game/battle_referee.h"

#include "engine/base/log.h"
#include "model/date_time.h"
#include "net/outbound.h"
#include "net/server_messages.h"
#include "world/game/ghost_characters.h"

#include <algorithm>
#include <cmath>

namespace skv::world {

namespace {

// The role decides which side of the scene a client plays: the hunter who opens the battle is
// "First", and squad mates who join later are "Second".
constexpr const char* kFirst = "First";
constexpr const char* kSecond = "Second";
// Strays logged once each; past this many, the memory starts over.
constexpr size_t kMaxLogged = 4096;

// Cuts the time to whole milliseconds, so 12:00:03.0019 goes out as 12:00:03.001, and marks it as
// carrying no time zone.
DateTime OnTheWire(BattleReferee::Clock::time_point t) {
    return FromSystemTime(std::chrono::time_point_cast<std::chrono::milliseconds>(t),
                          DateTimeKind::Unspecified);
}

bool Has(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

BattleReferee::BattleReferee(BattleSettings settings, SquadOf squadOf)
    : settings_(settings), squadOf_(std::move(squadOf)) {}

double BattleReferee::BattleSeconds(const std::string& ghostId) {
    const auto fields = ReadGhostId(ghostId);
    // An id that cannot be read gets the plan length of level 0. Visual turns such ids away before
    // it starts a battle.
    if (!fields) return PlanLengthSeconds(0);
    // The plan as the ghost's level times it, or as its package's animation
    // runs when that is longer: the battle lasts while either still plays.
    double seconds = PlanLengthSeconds(fields->Level);
    // The longer plan wins: 40 s by the ghost's level and 55 s by its character's gives 55 s. An
    // unknown character leaves the level's length.
    if (const auto character = FindCharacter(fields->Character))
        seconds = std::max(seconds, PlanLengthSeconds(character->Level));
    return seconds;
}

// Watchers count as well, so a watcher who reports again stays a watcher, even after joining the
// attackers' squad.
bool BattleReferee::InBattle(const Battle& b, const std::string& hunter) const {
    return Has(b.Attackers, hunter) || Has(b.Viewers, hunter);
}

void BattleReferee::Ignore(const std::string& ghostId, const std::string& hunter, const char* what,
                           const char* why) {
    // Emptying the set bounds its memory; the price is that an old stray may be logged a second
    // time.
    if (logged_.size() >= kMaxLogged) logged_.clear();
    // The line breaks keep the parts apart, so that "ab" with "c" and "a" with "bc" make different
    // keys.
    if (!logged_.insert(ghostId + '\n' + hunter + '\n' + what + '\n' + why).second) return;
    SKV_LOG_WARN("world game: {}'s {} for {} ignored ({})", hunter, what, ghostId, why);
}

// Works in three stages: refuse a report that is not the hunter's own or not tracked, join a
// battle already running, else check the ghost and start one. World and battle state change only
// once the checks have passed.
std::vector<BattleMessage> BattleReferee::Visual(const MessageFields& f, const std::string& hunter,
                                                 Clock::time_point now, GhostWorld& ghosts,
                                                 GhostTracking& tracking, const OrderIds& orderId) {
    const std::string ghostId = f.Text(2);
    if (f.Text(4) != hunter) {
        Ignore(ghostId, hunter, "visual contact", "it names another hunter");
        return {};
    }
    if (!tracking.Tracks(hunter, ghostId)) {
        Ignore(ghostId, hunter, "visual contact", "the hunter does not track the ghost");
        return {};
    }
    std::vector<BattleMessage> out;
    // One fresh order id goes into both the text and the answer expected for it; with two
    // different ids the answer would never match and the text would be resent. The builders run at
    // once, so they may capture locals by reference.
    const auto ask = [&](const std::string& to, auto build, auto answer) {
        const std::string id = orderId();
        out.push_back({to, build(id), answer(id)});
    };

    if (auto running = running_.find(ghostId); running != running_.end()) {
        Battle& b = running->second;
        // A second report of one already in (a joiner reports twice) or a resend.
        if (InBattle(b, hunter)) return {};
        // The squad comes from the backend, not from the squad field of the message, which is not
        // read.
        const auto squad = squadOf_(hunter);
        // Two hunters without a squad compare equal here, so b.Squad must be set before the
        // comparison means anything. It is the first hunter's squad as it was when the battle
        // began.
        if (b.Squad && squad == b.Squad) {
            // The newcomer is added to the attackers only after this loop; added earlier, they
            // would be told to join themselves.
            for (const std::string& attacker : b.Attackers) {
                ask(
                    attacker, [&](const std::string& id) { return server::JoinAttack(id, hunter); },
                    outbound::ReceivedJoinAttack);
                ask(
                    hunter, [&](const std::string& id) { return server::JoinAttack(id, attacker); },
                    outbound::ReceivedJoinAttack);
            }
            ask(
                hunter,
                [&](const std::string& id) {
                    return server::StartFirstScene(id, kSecond, OnTheWire(b.Start),
                                                   static_cast<float>(b.Left));
                },
                outbound::ReceivedStartFirstScene);
            b.Attackers.push_back(hunter);
            SKV_LOG_INFO("world game: {} joins the battle for {} ({} left)", hunter, ghostId,
                         b.Left);
        } else {
            ask(
                hunter,
                [&](const std::string& id) {
                    return server::BattleViewer(id, OnTheWire(b.Start), static_cast<float>(b.Left));
                },
                outbound::ReceivedBattleViewer);
            b.Viewers.push_back(hunter);
            SKV_LOG_INFO("world game: {} watches the battle for {}", hunter, ghostId);
        }
        return out;
    }

    // Only a capture bars a new battle. A battle that ran out has no winner, and its ghost may be
    // fought again.
    if (auto ended = ended_.find(ghostId); ended != ended_.end() && ended->second.Winner) {
        Ignore(ghostId, hunter, "visual contact", "the ghost is captured");
        return {};
    }
    const std::optional<WorldGhost> ghost = ghosts.Find(ghostId);
    const auto fields = ReadGhostId(ghostId);
    if (!ghost || !fields) {
        Ignore(ghostId, hunter, "visual contact", "no such ghost");
        return {};
    }
    if (ghost->ST == "C") {
        Ignore(ghostId, hunter, "visual contact", "the ghost is captured");
        return {};
    }
    // Battles run by this referee were dealt with above, so this status was set by something else.
    if (ghost->ST == "IV" || ghost->ST == "IVT") {
        Ignore(ghostId, hunter, "visual contact", "the ghost is held in a battle elsewhere");
        return {};
    }
    const auto squad = squadOf_(hunter);
    // A trapped ghost may be fought by the bait's owner or the owner's squad mates. The test on
    // squad keeps two hunters without one from passing as mates.
    if (ghost->ST == "T" && ghost->GR != hunter && !(squad && squad == squadOf_(ghost->GR))) {
        Ignore(ghostId, hunter, "visual contact", "another hunter's bait holds the ghost");
        return {};
    }
    Battle b;
    b.GhostId = ghostId;
    b.First = hunter;
    b.Squad = squad;
    b.Attackers = {hunter};
    b.Start = now + settings_.FirstLead;
    // With the default settings and a 60 s plan, a report at 12:00:00 starts the animation at
    // 12:00:03 and ends the battle at 12:01:08.
    b.Ends = b.Start +
             std::chrono::duration_cast<Clock::duration>(
                 std::chrono::duration<double>(BattleSeconds(ghostId))) +
             settings_.Grace;
    b.Power = b.Left = fields->Power;
    ghosts.Hold(ghostId, ghost->ST == "T" ? "IVT" : "IV", hunter);
    // Drops the memory of an earlier battle that ran out, which this one replaces.
    ended_.erase(ghostId);
    ask(
        hunter,
        [&](const std::string& id) {
            return server::StartFirstScene(id, kFirst, OnTheWire(b.Start),
                                           static_cast<float>(b.Power));
        },
        outbound::ReceivedStartFirstScene);
    SKV_LOG_INFO("world game: {} starts the battle for {} (power {}, {:.1f} s)", hunter, ghostId,
                 b.Power, BattleSeconds(ghostId));
    // The move comes last because the message and the log line above still read b.
    running_.emplace(ghostId, std::move(b));
    return out;
}

std::vector<BattleMessage> BattleReferee::Hit(const MessageFields& f, const std::string& hunter,
                                              Clock::time_point now, GhostWorld& ghosts,
                                              GhostTracking& tracking, const OrderIds& orderId) {
    const std::string orderIdOfHit = f.Text(1);
    const std::string ghostId = f.Text(2);
    if (f.Text(4) != hunter) {
        Ignore(ghostId, hunter, "hit", "it names another hunter");
        return {};
    }
    auto running = running_.find(ghostId);
    // Step removes battles only when the ticker runs, so a hit can find one that is past its end
    // but still listed. The time test refuses it.
    if (running == running_.end() || now >= running->second.Ends) {
        const auto ended = ended_.find(ghostId);
        const char* why = running != running_.end() ? "the battle is over"
                          : ended == ended_.end()   ? "the ghost is in no battle"
                          : ended->second.Winner    ? "the ghost is captured"
                                                    : "the battle is over";
        Ignore(ghostId, hunter, "hit", why);
        return {};
    }
    Battle& b = running->second;
    if (!Has(b.Attackers, hunter) || !tracking.Tracks(hunter, ghostId)) {
        Ignore(ghostId, hunter, "hit",
               Has(b.Viewers, hunter) ? "the hunter only watches"
                                      : "the hunter is not in the battle");
        return {};
    }
    // Order ids come from the clients, so the hunter is part of the key: id 7 sent twice by one
    // hunter counts once, from two hunters twice. Refused hits never get here and use up no id.
    if (!b.Hits.insert(hunter + '\n' + orderIdOfHit).second) return {}; // a resend
    --b.Left;
    std::vector<BattleMessage> out;
    // With power 3 the first two hits leave 2 and 1 and are shown to the others; the third leaves
    // 0 and falls through to the capture.
    if (b.Left > 0) {
        // Sent once, without an answer: each text carries the full power left, so the next one
        // makes up for a lost one.
        for (const std::string& attacker : b.Attackers)
            if (attacker != hunter)
                out.push_back(
                    {attacker, server::GhostHitAttackers(static_cast<float>(b.Left)), {}});
        for (const std::string& viewer : b.Viewers)
            out.push_back({viewer, server::GhostHitViewers(ghostId), {}});
        return out;
    }
    // The last of its power: captured, and everyone in the battle hears who won.
    const std::string captured = server::GhostCaptured(orderId(), ghostId, hunter);
    for (const std::string& attacker : b.Attackers) out.push_back({attacker, captured, {}});
    for (const std::string& viewer : b.Viewers) out.push_back({viewer, captured, {}});
    ghosts.Hold(ghostId, "C", hunter);
    SKV_LOG_INFO("world game: {} captured {} ({} attackers, {} watching)", hunter, ghostId,
                 b.Attackers.size(), b.Viewers.size());
    // Finish erases the battle b refers to, so b must not be used after this call.
    Finish(ghostId, hunter, now, tracking);
    return out;
}

void BattleReferee::Finish(const std::string& ghostId, std::optional<std::string> winner,
                           Clock::time_point now, GhostTracking& tracking) {
    running_.erase(ghostId);
    // An empty winner means the battle ran out. Hit and Visual use the entry to name the reason
    // for refusing latecomers.
    ended_[ghostId] = Ended{std::move(winner), now + settings_.Remember};
    // The hunt is over for everyone who followed it (the clients do not untrack).
    tracking.Release(ghostId);
}

void BattleReferee::Step(Clock::time_point now, GhostWorld& ghosts, GhostTracking& tracking) {
    // The ids are copied out first, because Finish erases from running_ and would break a loop
    // over it.
    std::vector<std::string> over;
    for (const auto& [ghostId, b] : running_)
        if (now >= b.Ends) over.push_back(ghostId);
    for (const std::string& ghostId : over) {
        const Battle& b = running_.at(ghostId);
        SKV_LOG_INFO("world game: the battle for {} ran out ({} of {} power left); it roams again",
                     ghostId, b.Left, b.Power);
        // Empty status and holder set the ghost free, whether it was held as "IV" or "IVT".
        ghosts.Hold(ghostId, "", "");
        Finish(ghostId, std::nullopt, now, tracking);
    }
    // Once forgotten, a late hit is logged as being for a ghost in no battle.
    std::erase_if(ended_, [&](const auto& e) { return now >= e.second.Forget; });
}

// Gives nothing when no battle is listed. One past its end still reports its power until Step
// removes it.
std::optional<int> BattleReferee::PowerLeft(const std::string& ghostId) const {
    auto it = running_.find(ghostId);
    return it == running_.end() ? std::nullopt : std::optional(it->second.Left);
}

} // namespace skv::world
