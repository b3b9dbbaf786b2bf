// Tracking on the world's side.
#include "world/game/ghost_tracking.h"

#include "engine/base/log.h"
#include "net/protocol_fields.h"

#include <algorithm>

namespace skv::world {

namespace {

// FNV-1a, so a ghost's plan is the same on every run and platform.
size_t PlanIndex(std::string_view id) {
    uint64_t h = 0xcbf29ce484222325ull;
    // An unsigned char keeps bytes above 0x7f from being sign-extended, which would change the
    // hash where char is signed.
    for (unsigned char c : id) h = (h ^ c) * 0x100000001b3ull;
    // The remainder keeps the index inside kAnimationPlans; adding, removing or reordering plans
    // there changes the plan known ghosts get.
    return static_cast<size_t>(h % kAnimationPlans.size());
}

} // namespace

std::optional<TrackingReply> GhostTracking::Handle(std::string_view text, const std::string& hunter,
                                                   const GhostWorld& ghosts,
                                                   const std::function<std::string()>& orderId) {
    const MessageFields f(text);
    const std::string_view name = f.At(0);
    const bool track = name == "TrackGhost" || name == "TrackGoodGhost";
    const bool untrack = name == "UnTrackGhost" || name == "UnTrackGoodGhost";
    if (!track && !untrack) return std::nullopt;
    // order id, ghost id, squad, own
    const std::string ghostId = f.Text(2);
    const std::string squad = f.Text(3);
    std::lock_guard lock(mutex_);
    if (untrack) {
        // The message does not say whether the hunter holds or follows, so both maps are tried.
        // Each erase needs hunter and ghost to match, so a late untrack of an earlier ghost leaves
        // the present one alone.
        if (auto it = byGhost_.find(ghostId); it != byGhost_.end() && it->second.Hunter == hunter)
            byGhost_.erase(it);
        if (auto it = following_.find(hunter); it != following_.end() && it->second == ghostId)
            following_.erase(it);
        return std::nullopt;
    }
    // GhostWorld locks its own mutex inside this call, so the lock order is tracking first, then
    // world.
    const std::optional<WorldGhost> ghost = ghosts.Find(ghostId);
    if (!ghost || ghost->ST == "C") {
        SKV_LOG_INFO("world game: {} tracks {}, which is gone", hunter, ghostId);
        return TrackingReply{"NoAnimationPlan:" + ghostId, {}};
    }
    const bool inBattle = ghost->ST == "IV" || ghost->ST == "IVT";
    const auto held = byGhost_.find(ghostId);
    const bool another = held != byGhost_.end() && held->second.Hunter != hunter;
    // An empty squad never matches, or two hunters without one would count as mates. With the
    // ghost held by A of squad S, B of S may follow; C without a squad is refused until ST is IV
    // or IVT.
    if (another && !inBattle && (squad.empty() || held->second.Squad != squad)) {
        SKV_LOG_INFO("world game: {} tracks {}, which {} holds", hunter, ghostId,
                     held->second.Hunter);
        return TrackingReply{"NoAnimationPlan:" + ghostId, {}};
    }
    // One ghost a hunter: tracking another frees the previous one.
    std::erase_if(byGhost_, [&](const auto& entry) {
        // The ghost asked for is spared, so a repeat keeps the hunter's hold and the squad
        // recorded with it.
        return entry.second.Hunter == hunter && entry.first != ghostId;
    });
    // If the holder has let go since, a follower asking again becomes the holder below and must
    // not stay in both maps.
    following_.erase(hunter);
    if (another)
        following_[hunter] = ghostId;
    else if (!byGhost_.contains(ghostId))
        byGhost_[ghostId] = Holder{hunter, squad};
    // orderId runs with mutex_ held, so it must not call back into this class: the mutex is not
    // recursive.
    const std::string id = orderId();
    return TrackingReply{"AnimationPlan:" + id + ":" +
                             std::string(kAnimationPlans[PlanIndex(ghostId)]),
                         "ReceivedAnimationPlan:" + id};
}

void GhostTracking::Forget(const std::string& hunter) {
    std::lock_guard lock(mutex_);
    std::erase_if(byGhost_, [&](const auto& entry) { return entry.second.Hunter == hunter; });
    following_.erase(hunter);
}

bool GhostTracking::Tracks(const std::string& hunter, const std::string& ghostId) const {
    std::lock_guard lock(mutex_);
    if (auto it = byGhost_.find(ghostId); it != byGhost_.end() && it->second.Hunter == hunter)
        return true;
    auto it = following_.find(hunter);
    return it != following_.end() && it->second == ghostId;
}

void GhostTracking::Release(const std::string& ghostId) {
    std::lock_guard lock(mutex_);
    byGhost_.erase(ghostId);
    // Followers go too, while Forget leaves the entries of other hunters alone.
    std::erase_if(following_, [&](const auto& entry) { return entry.second == ghostId; });
}

std::optional<std::string> GhostTracking::TrackerOf(const std::string& ghostId) const {
    std::lock_guard lock(mutex_);
    auto it = byGhost_.find(ghostId);
    return it == byGhost_.end() ? std::nullopt : std::optional(it->second.Hunter);
}

} // namespace skv::world
