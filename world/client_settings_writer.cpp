// Client settings in TOML via toml++ so every value is quoted and escaped correctly.
#include "world/client_settings_writer.h"

#include "world/secure_files.h"

#include <toml++/toml.h>

#include <sstream>

namespace skv::world {

// Turns the settings struct into TOML text and writes that text to a private file. The formatter
// builds a table section by section and prints it after a comment line. The writer only passes the
// finished text on, so formatting can be used without touching the disk.
std::string FormatClientSettings(const ClientSettingsFile& settings) {
    toml::table root;
    root.insert("backend", toml::table{{"base_url", settings.BackendBaseUrl},
                                       {"ca_file", settings.CaFile.string()}});
    // The ports are widened to the 64-bit integer TOML uses, so they appear as numbers and not as
    // quoted text.
    root.insert("game", toml::table{{"server_ip", settings.GameServerIp},
                                    {"session_port", int64_t{settings.SessionPort}},
                                    {"feed_port", int64_t{settings.FeedPort}},
                                    {"udp_port", int64_t{settings.UdpPort}}});
    root.insert("crypto", toml::table{{"key", settings.TripleDesKey}});
    root.insert("map", toml::table{{"base_url", settings.MapBaseUrl}, {"key", settings.MapKey}});
    root.insert("packages", toml::table{{"container_url", settings.PackagesContainerUrl},
                                        {"access_query", settings.PackagesAccessQuery}});
    // With an empty id the whole section is missing, so a reader finds no key instead of an empty
    // value.
    if (!settings.RewardedVideoGameId.empty())
        root.insert("services",
                    toml::table{{"rewarded_video_game_id", settings.RewardedVideoGameId}});
    if (!settings.ClientDataDir.empty()) {
        root.insert("paths", toml::table{{"data_dir", settings.ClientDataDir.string()}});
    }
    std::ostringstream text;
    // The leading # makes this line a TOML comment, which parsers skip.
    text << "# Written by skelvora-world on every start: points a client at this world.\n"
         << root << "\n";
    return text.str();
}

ErrorOr<void> WriteClientSettings(const std::filesystem::path& file,
                                  const ClientSettingsFile& settings) {
    return WritePrivateFile(file, FormatClientSettings(settings));
}

} // namespace skv::world
