// The client settings file the world writes so a client on this machine finds it.
#pragma once

#include "engine/base/error.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace skv::world {

struct ClientSettingsFile {
    std::string BackendBaseUrl; // https://127.0.0.1:PORT
    std::filesystem::path CaFile;
    std::string GameServerIp;
    uint16_t SessionPort = 95;
    uint16_t FeedPort = 97;
    uint16_t UdpPort = 91;
    std::string TripleDesKey;
    std::string MapBaseUrl;
    std::string MapKey;
    std::string PackagesContainerUrl;
    std::string PackagesAccessQuery;
    // The game id the client's rewarded videos need (its sandbox player
    // plays them); empty leaves [services] out.
    std::string RewardedVideoGameId;
    std::filesystem::path ClientDataDir; // optional: empty leaves [paths] out
};

// The TOML text of the file (keys: [backend] base_url, ca_file; [game]
// server_ip, session_port, feed_port, udp_port; [crypto] key; [map] base_url,
// key; [packages] container_url, access_query; [services]
// rewarded_video_game_id; [paths] data_dir).
std::string FormatClientSettings(const ClientSettingsFile& settings);

// Writes the file with mode 0600 (it holds the client's keys), replacing it atomically.
ErrorOr<void> WriteClientSettings(const std::filesystem::path& file,
                                  const ClientSettingsFile& settings);

} // namespace skv::world
