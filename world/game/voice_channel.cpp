// The voice channels, checked against the backend's squad tables.
#include "world/game/voice_channel.h"

#include "engine/base/log.h"
#include "net/server_messages.h"
#include "world/backend/endpoint_support.h"
#include "world/backend/sqlite_db.h"

namespace skv::world {

// Grants each squad's voice channel to one talker at a time and works out whom to tell. Talk puts
// the holder into `channels_`; StopTalk, Left and Expire all give the channel back through Free,
// which removes the entry and builds the notices. Nothing is sent here: each step returns its
// replies, and the caller has to deliver them. Squad membership is read from the database on every
// use, while the holders live only in memory. The class takes no lock, so calls must not overlap.
ErrorOr<std::unique_ptr<VoiceChannel>> VoiceChannel::Open(const std::filesystem::path& databaseFile,
                                                          std::chrono::milliseconds longestHold) {
    std::unique_ptr<VoiceChannel> channel(new VoiceChannel());
    SKV_TRY_ASSIGN(channel->db_, SqliteDb::Open(databaseFile));
    channel->longestHold_ = longestHold;
    return channel;
}

VoiceChannel::~VoiceChannel() = default;

std::optional<std::string> VoiceChannel::SquadOf(const std::string& player) {
    auto statement = db_->Prepare("SELECT s.name FROM squad_members m JOIN squads s ON s.id = "
                                  "m.squad_id JOIN accounts a ON a.id = m.account_id "
                                  "WHERE a.name = ?1");
    // The lookup compares with the folded name, so it depends on account names being stored in the
    // form LowerCallSign gives.
    statement.Bind(1, LowerCallSign(player));
    if (!statement.Step()) return std::nullopt;
    return statement.Text(0);
}

// The list includes the talker, so Talk and Free leave that name out themselves. Ordering by the
// membership row's id gives notices a stable order.
std::vector<std::string> VoiceChannel::Members(const std::string& squad) {
    auto statement = db_->Prepare("SELECT a.name FROM squad_members m JOIN squads s ON s.id = "
                                  "m.squad_id JOIN accounts a ON a.id = m.account_id "
                                  "WHERE s.name = ?1 ORDER BY m.id");
    statement.Bind(1, squad);
    std::vector<std::string> names;
    while (statement.Step()) names.push_back(statement.Text(0));
    return names;
}

std::vector<VoiceChannel::Reply> VoiceChannel::Talk(const std::string& from, const MessageFields& f,
                                                    const Online& online, Clock::time_point now) {
    const std::string own = f.Text(1), squad = f.Text(2);
    // Only the claimed name is folded; `from` must already be in that form, or a player's own name
    // would be refused.
    if (LowerCallSign(own) != from) {
        SKV_LOG_WARN("world voice: {} asked for the channel as {}; refused", from, own);
        return {{from, server::ChannelBusy()}};
    }
    // A player without a squad yields nullopt, which differs from every string, so even an empty
    // squad field is refused here.
    if (SquadOf(from) != squad) {
        SKV_LOG_WARN("world voice: {} asked for the channel of {}, not their squad; refused", from,
                     squad);
        return {{from, server::ChannelBusy()}};
    }
    auto held = channels_.find(squad);
    if (held != channels_.end() && held->second.Talker != from)
        return {{from, server::ChannelBusy()}};
    // A repeated request of the talker is granted again, and keeps its start.
    if (held == channels_.end()) channels_[squad] = {from, now};
    // The talker's own answer comes first. A repeated request runs through here too, so the others
    // are told again that the channel is busy.
    std::vector<Reply> replies{{from, server::Allowed(from)}};
    for (const std::string& member : Members(squad))
        if (member != from && online(member))
            replies.push_back({member, server::VoiceChannelBusy(from)});
    SKV_LOG_INFO("world voice: {} talks to {}", from, squad);
    return replies;
}

std::vector<VoiceChannel::Reply> VoiceChannel::Free(const std::string& squad,
                                                    const Online& online) {
    auto held = channels_.find(squad);
    if (held == channels_.end()) return {};
    // Copied before the erase, because the name lives inside the entry that goes away and the
    // notices below still need it.
    const std::string talker = held->second.Talker;
    channels_.erase(held);
    std::vector<Reply> replies;
    for (const std::string& member : Members(squad))
        if (member != talker && online(member))
            replies.push_back({member, server::PeerStopTalk(talker, squad)});
    return replies;
}

std::vector<VoiceChannel::Reply>
VoiceChannel::StopTalk(const std::string& from, const MessageFields& f, const Online& online) {
    // The release is matched by squad and holder alone, without asking the database, so a talker
    // who has since left the squad can still free the channel.
    const std::string squad = f.Text(2);
    auto held = channels_.find(squad);
    if (held == channels_.end() || held->second.Talker != from) {
        // A release after the channel was given back (or someone else's): nothing to tell.
        SKV_LOG_DEBUG("world voice: {} stopped talking to {} without the channel", from, squad);
        return {};
    }
    return Free(squad, online);
}

std::vector<VoiceChannel::Reply> VoiceChannel::Left(const std::string& player,
                                                    const Online& online) {
    for (const auto& [squad, holder] : channels_)
        if (holder.Talker == player) {
            // A copy, since `squad` refers to the key of the entry Free erases. Returning at once
            // also keeps the loop from stepping on from an erased entry.
            const std::string name = squad;
            SKV_LOG_INFO("world voice: {} went away while talking to {}", player, name);
            return Free(name, online);
        }
    return {};
}

std::vector<VoiceChannel::Reply> VoiceChannel::Expire(Clock::time_point now, const Online& online) {
    // Names are collected first because Free erases from the map being walked. The limit itself
    // counts as expired: with a hold of 60 s, a channel taken at 100 s stays at 159 s and is freed
    // at 160 s. The former talker gets no reply, as Free tells only the others.
    std::vector<std::string> expired;
    for (const auto& [squad, holder] : channels_)
        if (now - holder.Since >= longestHold_) expired.push_back(squad);
    std::vector<Reply> replies;
    for (const std::string& squad : expired) {
        SKV_LOG_WARN("world voice: {} held the channel of {} too long; freed",
                     channels_.at(squad).Talker, squad);
        for (Reply& r : Free(squad, online)) replies.push_back(std::move(r));
    }
    return replies;
}

// The map is keyed by squad, so finding a talker means walking all the held channels.
bool VoiceChannel::IsTalking(const std::string& player) const {
    for (const auto& [squad, holder] : channels_)
        if (holder.Talker == player) return true;
    return false;
}

} // namespace skv::world
