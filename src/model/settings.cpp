// Settings parsing with toml++.
#include "model/settings.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace skv {

namespace fs = std::filesystem;

namespace {

// A relative or empty variable is ignored, as the XDG rules ask, so the result does not depend on
// the working directory. With XDG_DATA_HOME unset and HOME=/home/user, the data call gives
// /home/user/.local/share; without a usable HOME it falls back to /tmp/.local/share.
fs::path XdgDir(const char* var, const char* fallback) {
    if (const char* v = std::getenv(var); v && *v && fs::path(v).is_absolute()) return v;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / fallback;
}

// Holds the table by reference, so the table must outlive the reader. Errors are collected instead
// of ending the read, which lets each later Get still register its key in known.
struct Reader {
    toml::table& table;
    std::vector<std::string> errors;
    std::set<std::string> known; // every key asked for, "section.key"

    // The type of out picks the branch at compile time. An absent key or a value of the wrong type
    // leaves out untouched, so the caller must put the default there first.
    template <typename T> void Get(const char* key, T& out) {
        // Registered before the lookup, so a key the file omits still counts as known and can be
        // offered as a suggestion for a misspelt one.
        known.insert(key);
        auto node = table.at_path(key);
        if (!node) return;
        if constexpr (std::is_same_v<T, std::string>) {
            if (auto v = node.value<std::string>())
                out = *v;
            else
                errors.push_back(std::string("setting ") + key + " must be a string");
        } else if constexpr (std::is_same_v<T, fs::path>) {
            if (auto v = node.value<std::string>())
                out = *v;
            else
                errors.push_back(std::string("setting ") + key + " must be a path string");
        } else if constexpr (std::is_same_v<T, bool>) {
            if (auto v = node.value<bool>())
                out = *v;
            else
                errors.push_back(std::string("setting ") + key + " must be true or false");
        } else {
            // Read as 64 bits so that a large number arrives whole and can be quoted in the error:
            // 3000000000 exceeds INT32_MAX and is refused here, while 70000 passes and is left to
            // the port check in FromTable.
            if (auto v = node.value<int64_t>(); v && *v >= INT32_MIN && *v <= INT32_MAX)
                out = static_cast<int>(*v);
            else if (v)
                errors.push_back(std::string("setting ") + key + " is out of range (it is " +
                                 std::to_string(*v) + ")");
            else
                errors.push_back(std::string("setting ") + key + " must be an integer");
        }
    }
};

// Edit distance, for "did you mean" on a misspelt key.
size_t Distance(std::string_view a, std::string_view b) {
    // After round i, row[j] is the distance between the first i characters of a and the first j of
    // b, so one row replaces the full matrix. For "prot" and "port" the result is 2, one
    // substitution for each swapped letter.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Keeps the previous round's value for j - 1, which the loop is about to overwrite and the
        // substitution case still needs.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            // The three costs are dropping a[i - 1], inserting b[j - 1], and substituting, which
            // is free when the characters match. row[j] still belongs to the previous round and
            // row[j - 1] already to this one, so the loop has to run left to right.
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// Returns an empty string when nothing is close, so callers can append the result unconditionally.
// The strict comparison lets the first candidate in sorted order win a tie. "game.udp_prt" is one
// edit from "game.udp_port" and yields that name.
std::string Suggestion(const std::string& name, const std::set<std::string>& candidates) {
    std::string best;
    size_t bestDistance = 3; // at most two edits away
    for (const auto& c : candidates)
        if (const size_t d = Distance(name, c); d < bestDistance) bestDistance = d, best = c;
    return best.empty() ? "" : " (did you mean " + best + "?)";
}

// Names what the table holds beyond the known keys: a typo would otherwise
// leave a setting at its default without a word.
std::vector<std::string> UnknownSettings(const toml::table& table,
                                         const std::set<std::string>& known) {
    std::set<std::string> sections;
    // "game.udp_port" contributes "game"; the set merges the repeats from keys that share a
    // section.
    for (const auto& key : known) sections.insert(key.substr(0, key.find('.')));
    std::vector<std::string> out;
    for (const auto& [sectionKey, node] : table) {
        const std::string section(sectionKey.str());
        const auto* keys = node.as_table();
        if (!keys) {
            out.push_back("unknown setting \"" + section +
                          "\" outside a section: settings go under [section] headers");
            continue;
        }
        // An unknown section is reported once and its keys are skipped, since each of them would
        // only repeat the same mistake.
        if (!sections.contains(section)) {
            out.push_back("unknown settings section [" + section + "]" +
                          Suggestion(section, sections));
            continue;
        }
        for (const auto& [key, value] : *keys) {
            // Only one level is examined: a nested table [game.extra] appears here as the key
            // "extra" and is reported as game.extra.
            const std::string name = section + "." + std::string(key.str());
            if (!known.contains(name))
                out.push_back("unknown setting " + name + Suggestion(name, known));
        }
    }
    return out;
}

// "section.key=value": the value is TOML when it parses as such, else a string.
ErrorOr<void> ApplyOverride(toml::table& table, const std::string& spec) {
    // The first '=' ends the name, so the value may contain further '=' signs and dots. For
    // "game.udp_port=91" dot is 4 and eq is 13, giving "game", "udp_port" and "91". A dot found
    // only after the '=' belongs to the value, so that spec is refused.
    const size_t eq = spec.find('=');
    const size_t dot = spec.find('.');
    if (eq == std::string::npos || dot == std::string::npos || dot > eq)
        return Error::From("override \"" + spec + "\" is not section.key=value");
    const std::string section = spec.substr(0, dot);
    const std::string key = spec.substr(dot + 1, eq - dot - 1);
    const std::string value = spec.substr(eq + 1);
    if (section.empty() || key.empty())
        return Error::From("override \"" + spec + "\" is incomplete");
    // Null when the section is missing or the name holds a plain value; in both cases a fresh
    // table takes its place.
    auto* sec = table[section].as_table();
    if (!sec) {
        table.insert_or_assign(section, toml::table{});
        sec = table[section].as_table();
    }
    try {
        // Parsing a one-line document gives the value its TOML type: 91 becomes an integer and
        // true a boolean, while a bare word such as info fails to parse and is stored as a string
        // below. A string setting made only of digits therefore needs quotes inside the override.
        toml::table parsed = toml::parse("v = " + value);
        sec->insert_or_assign(key, *parsed.get("v"));
    } catch (const toml::parse_error&) {
        sec->insert_or_assign(key, value);
    }
    return {};
}

// The steps depend on their order. Overrides go into the table first so that they pass the same
// checks as the file, then the values are read, then ranges are checked, and unknown names are
// looked for last.
ErrorOr<ClientSettings> FromTable(toml::table& table, const std::vector<std::string>& overrides) {
    for (const auto& o : overrides) SKV_TRY(ApplyOverride(table, o));
    ClientSettings s;
    // Must precede the reads, because Get keeps whatever is there when the key is absent.
    s.DataDir = DefaultDataDir();
    s.CacheDir = DefaultCacheDir();
    Reader r{table, {}};
    r.Get("paths.data_dir", s.DataDir);
    r.Get("paths.cache_dir", s.CacheDir);
    r.Get("backend.base_url", s.BackendBaseUrl);
    r.Get("backend.ca_file", s.BackendCaFile);
    r.Get("game.server_ip", s.GameServerIp);
    r.Get("game.session_port", s.SessionPort);
    r.Get("game.feed_port", s.FeedPort);
    r.Get("game.udp_port", s.UdpPort);
    r.Get("crypto.key", s.CryptoKey);
    r.Get("map.base_url", s.MapBaseUrl);
    r.Get("map.key", s.MapKey);
    r.Get("packages.container_url", s.PackageContainerUrl);
    r.Get("packages.access_query", s.PackageAccessQuery);
    r.Get("services.push_app_id", s.PushAppId);
    r.Get("services.rewarded_video_game_id", s.RewardedVideoGameId);
    r.Get("services.share_link", s.ShareLink);
    r.Get("services.store_page_url", s.StorePageUrl);
    r.Get("location.source", s.LocationSource);
    r.Get("location.sim_gps", s.SimGPS);
    r.Get("location.replay_file", s.ReplayFile);
    r.Get("location.gpsd_host", s.GpsdHost);
    r.Get("location.gpsd_port", s.GpsdPort);
    r.Get("audio.microphone_file", s.MicrophoneFile);
    r.Get("audio.voice_record_file", s.VoiceRecordFile);
    r.Get("client.target_frame_rate", s.TargetFrameRate);
    r.Get("client.log_level", s.LogLevel);
    // Comes before the range checks: a mistyped port has kept its default and would pass them
    // unnoticed. Only the first error is reported.
    if (!r.errors.empty()) return Error::From(r.errors.front());
    const std::pair<const char*, int> ports[] = {{"game.session_port", s.SessionPort},
                                                 {"game.feed_port", s.FeedPort},
                                                 {"game.udp_port", s.UdpPort},
                                                 {"location.gpsd_port", s.GpsdPort}};
    for (const auto& [name, port] : ports)
        if (port <= 0 || port > 65535)
            return Error::From(std::string("setting ") + name + " is outside 1..65535 (it is " +
                               std::to_string(port) + ")");
    if (s.LocationSource != "gpsd" && s.LocationSource != "sim" && s.LocationSource != "replay")
        return Error::From("setting location.source must be gpsd, sim or replay");
    if (s.TargetFrameRate < 1 || s.TargetFrameRate > 1000)
        return Error::From("setting client.target_frame_rate must be 1..1000");
    // An empty key is accepted, so a client can start without one; only a key that is present has
    // to be well formed.
    if (!s.CryptoKey.empty()) SKV_TRY(ValidateCryptoKey(s.CryptoKey));
    // Needs every Get to have run, since known is filled by them. A setting read any other way
    // would be reported as unknown.
    s.Warnings = UnknownSettings(table, r.known);
    return s;
}

} // namespace

fs::path DefaultDataDir() { return XdgDir("XDG_DATA_HOME", ".local/share") / "skelvora"; }
fs::path DefaultCacheDir() { return XdgDir("XDG_CACHE_HOME", ".cache") / "skelvora"; }
fs::path DefaultConfigFile() {
    return XdgDir("XDG_CONFIG_HOME", ".config") / "skelvora" / "skelvora.toml";
}

ErrorOr<void> ValidateCryptoKey(const std::string& key) {
    if (key.size() != 16) return Error::From("setting crypto.key must be 16 characters");
    // Read as unsigned char so that bytes from 0x80 up compare as large numbers rather than
    // negative ones. The range runs from space to tilde, which also rules out multi-byte UTF-8
    // characters.
    for (unsigned char c : key)
        if (c < 0x20 || c > 0x7e)
            return Error::From("setting crypto.key must be printable ASCII characters");
    return {};
}

// Empty text is a valid TOML document and gives the defaults plus the overrides. Syntax errors,
// which toml++ throws, are turned into an Error here.
ErrorOr<ClientSettings> ParseSettings(const std::string& tomlText,
                                      const std::vector<std::string>& overrides) {
    toml::table table;
    try {
        table = toml::parse(tomlText);
    } catch (const toml::parse_error& e) {
        std::ostringstream msg;
        msg << "settings: " << e.description() << " at line " << e.source().begin.line;
        return Error::From(msg.str());
    }
    return FromTable(table, overrides);
}

ErrorOr<ClientSettings> LoadSettings(const fs::path& explicitFile,
                                     const std::vector<std::string>& overrides) {
    fs::path file = explicitFile;
    if (file.empty()) {
        if (const char* env = std::getenv("SKELVORA_CONFIG"); env && *env) file = env;
    }
    // Has to be decided before the default path is filled in, because afterwards a named file and
    // the default one look alike. An explicit argument wins over the environment variable.
    const bool required = !file.empty();
    if (!required) file = DefaultConfigFile();
    std::error_code ec;
    // The error_code form does not throw; a path that cannot be examined counts as not existing.
    if (!fs::exists(file, ec)) {
        if (required) return Error::From("settings file not found: " + file.string());
        return ParseSettings("", overrides);
    }
    std::ifstream in(file);
    if (!in) return Error::From("cannot read settings file " + file.string());
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = ParseSettings(text.str(), overrides);
    if (parsed.IsError()) return Error::From(file.string() + ": " + parsed.GetError().Message);
    // ParseSettings sees only text, so the path is added here, to Source and to each warning.
    parsed->Source = file;
    for (auto& warning : parsed->Warnings) warning = file.string() + ": " + warning;
    return parsed;
}

} // namespace skv
