// The squads' voice channels: one talker a squad at a time. "ITalk:" from a
// member of the squad it names takes a free channel ("Allowed" to the talker,
// "VoiceChannelBusy:" + talker to the other online members) or is refused
// ("ChannelBusy"); "PeerStopTalk:" from the talker frees it and is relayed to
// the others. A talker who goes away, or holds the channel past the longest
// message and a margin, frees it as if they had said so.
#pragma once

#include "engine/base/error.h"
#include "net/protocol_fields.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skv::world {

class SqliteDb;

class VoiceChannel {
public:
    using Clock = std::chrono::steady_clock;
    // Reads the backend's squad tables through its own connection; never writes.
    static ErrorOr<std::unique_ptr<VoiceChannel>> Open(const std::filesystem::path& databaseFile,
                                                       std::chrono::milliseconds longestHold);
    ~VoiceChannel();

    struct Reply {
        std::string To;
        std::string Text;
    };
    // Whether a player is logged in now.
    using Online = std::function<bool(const std::string& player)>;

    // "ITalk:" own ":" squad, from the logged-in player `from`.
    std::vector<Reply> Talk(const std::string& from, const MessageFields& f, const Online& online,
                            Clock::time_point now);
    // "PeerStopTalk:" own ":" squad.
    std::vector<Reply> StopTalk(const std::string& from, const MessageFields& f,
                                const Online& online);
    // The player's session ended.
    std::vector<Reply> Left(const std::string& player, const Online& online);
    // Channels held past the longest hold are freed.
    std::vector<Reply> Expire(Clock::time_point now, const Online& online);

    bool IsTalking(const std::string& player) const;

private:
    VoiceChannel() = default;
    std::optional<std::string> SquadOf(const std::string& player);
    std::vector<std::string> Members(const std::string& squad);
    // Frees the squad's channel and tells the others the talker stopped.
    std::vector<Reply> Free(const std::string& squad, const Online& online);

    struct Holder {
        std::string Talker;
        Clock::time_point Since;
    };
    std::unique_ptr<SqliteDb> db_;
    std::chrono::milliseconds longestHold_{};
    std::map<std::string, Holder> channels_; // by squad name
};

} // namespace skv::world
