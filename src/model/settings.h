// The client's settings: one TOML file (--config, $SKELVORA_CONFIG, or the XDG
// config dir) plus --set overrides. Secrets have no built-in values.
#pragma once

#include "engine/base/error.h"

#include <filesystem>
#include <string>
#include <vector>

namespace skv {

struct ClientSettings {
    // [paths]
    std::filesystem::path DataDir;  // device files and the debug log
    std::filesystem::path CacheDir; // downloads, screenshots
    // [backend]
    std::string BackendBaseUrl;
    std::filesystem::path BackendCaFile; // empty: the system store
    // [game]
    // The game server the world hands out in profiles; the session connects
    // to the address the player's profile names, so this only documents it.
    std::string GameServerIp;
    int SessionPort = 95;
    int FeedPort = 97;
    int UdpPort = 91;
    // [crypto]
    std::string CryptoKey; // shared with the game server; never logged
    // [map]
    std::string MapBaseUrl;
    std::string MapKey; // never logged
    // [packages]
    std::string PackageContainerUrl;
    std::string PackageAccessQuery; // never logged
    // [services]
    std::string PushAppId;
    std::string RewardedVideoGameId;
    std::string ShareLink;
    std::string StorePageUrl;
    // [location]
    std::string LocationSource = "sim"; // gpsd | sim | replay
    bool SimGPS = true;
    std::filesystem::path ReplayFile;
    std::string GpsdHost = "127.0.0.1";
    int GpsdPort = 2947;
    // [audio]
    // A WAV file the microphone speaks instead of the device's own (each
    // push-to-talk starts it again); empty: the device's microphone.
    std::filesystem::path MicrophoneFile;
    // Where the squad voice playback writes what it played (a WAV, rewritten
    // after each message); empty: nowhere.
    std::filesystem::path VoiceRecordFile;
    // [client]
    int TargetFrameRate = 60;
    std::string LogLevel = "info";

    // The file the settings came from (empty when none was found).
    std::filesystem::path Source;
    // What was read but not understood (unknown sections and keys, by name),
    // for the program to warn about once its log is up.
    std::vector<std::string> Warnings;
};

// The XDG defaults: $XDG_DATA_HOME/skelvora, $XDG_CACHE_HOME/skelvora,
// $XDG_CONFIG_HOME/skelvora/skelvora.toml.
std::filesystem::path DefaultDataDir();
std::filesystem::path DefaultCacheDir();
std::filesystem::path DefaultConfigFile();

// Reads settings. `explicitFile` (from --config or $SKELVORA_CONFIG) must exist;
// the default file may be missing. Overrides are "section.key=value". A wrong
// type, a bad value or an unreadable file is an error naming the setting; an
// unknown section or key is a warning naming it.
ErrorOr<ClientSettings> LoadSettings(const std::filesystem::path& explicitFile,
                                     const std::vector<std::string>& overrides);

// Parses settings from TOML text (tests, and the world's writer round trip).
ErrorOr<ClientSettings> ParseSettings(const std::string& tomlText,
                                      const std::vector<std::string>& overrides = {});

// The checks the features make when they need a secret: 16 printable ASCII
// characters for the shared cipher key.
ErrorOr<void> ValidateCryptoKey(const std::string& key);

} // namespace skv
