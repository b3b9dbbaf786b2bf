// Settings: defaults, overrides, and the errors that name the setting.
#include "model/settings.h"

#include "engine/platform/device_info.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace skv {
namespace {

// One parse takes both sources: the text sets two values and the override list three. FeedPort,
// UdpPort and MapKey are set by neither, so their expectations pin the defaults.
TEST(Settings, DefaultsAndOverrides) {
    auto s = ParseSettings(
        "[backend]\nbase_url = \"https://127.0.0.1:8443\"\n[game]\nsession_port = 9095\n",
        {"crypto.key=\"abcdefghijklmnop\"", "client.target_frame_rate=30",
         "location.source=replay"});
    // ASSERT rather than EXPECT, because the lines below dereference the result.
    ASSERT_FALSE(s.IsError()) << s.GetError().Message;
    EXPECT_EQ(s->BackendBaseUrl, "https://127.0.0.1:8443");
    EXPECT_EQ(s->SessionPort, 9095);
    EXPECT_EQ(s->FeedPort, 97);
    EXPECT_EQ(s->UdpPort, 91);
    EXPECT_EQ(s->CryptoKey, "abcdefghijklmnop");
    EXPECT_EQ(s->TargetFrameRate, 30);
    EXPECT_EQ(s->LocationSource, "replay") << "a bare override value is taken as text";
    EXPECT_TRUE(s->MapKey.empty()) << "no secret has a built-in value";
}

TEST(Settings, BadSettingsNameTheSetting) {
    struct Case {
        std::string toml;
        std::vector<std::string> overrides;
        std::string fragment;
    };
    const Case cases[] = {
        {"[game]\nsession_port = \"95\"", {}, "game.session_port must be an integer"},
        {"[game]\nfeed_port = 70000",
         {},
         "setting game.feed_port is outside 1..65535 (it is 70000)"},
        {"[game]\nudp_port = 0", {}, "setting game.udp_port is outside 1..65535"},
        {"", {"location.gpsd_port=-1"}, "setting location.gpsd_port is outside 1..65535"},
        {"[game]\nsession_port = 4294967391", {}, "game.session_port is out of range"},
        {"[crypto]\nkey = \"short\"", {}, "crypto.key must be 16 characters"},
        {"[crypto]\nkey = \"abcdefghijklmno\\u00e9\"", {}, "crypto.key must be"},
        {"[location]\nsource = \"moon\"", {}, "location.source must be gpsd, sim or replay"},
        {"[backend\nbase_url = 1", {}, "settings:"},
        {"", {"nodot=1"}, "is not section.key=value"},
        {"[client]\nlog_level = 3", {}, "client.log_level must be a string"},
    };
    for (const auto& c : cases) {
        auto s = ParseSettings(c.toml, c.overrides);
        // A row that parses ends the whole test here, since there is no error to read. A wrong
        // message is only an EXPECT, so the remaining rows still run.
        ASSERT_TRUE(s.IsError()) << c.toml;
        EXPECT_NE(s.GetError().Message.find(c.fragment), std::string::npos)
            << c.toml << " -> " << s.GetError().Message;
    }
    // A path that does not exist must give an error and not quietly fall back to the defaults.
    auto missing = LoadSettings("/nonexistent/skelvora.toml", {});
    ASSERT_TRUE(missing.IsError());
    EXPECT_NE(missing.GetError().Message.find("settings file not found"), std::string::npos);
}

TEST(Settings, UnknownSectionsAndKeysAreNamedNotFatal) {
    // Five mistakes are planted: a key before any section, a misspelled key, a misspelled section,
    // an unrelated section and a misspelled override.
    auto s = ParseSettings("top = 1\n[client]\nlog_levle = \"debug\"\ntarget_frame_rate = 30\n"
                           "[clinet]\nx = 1\n[weather]\nrain = true\n",
                           {"game.sesion_port=9095"});
    ASSERT_FALSE(s.IsError()) << s.GetError().Message;
    EXPECT_EQ(s->TargetFrameRate, 30) << "the known keys still apply";
    // The misspelled override does not reach the port, which keeps its default of 95.
    EXPECT_EQ(s->SessionPort, 95);
    // Keys inside an unknown section get no line of their own: x and rain are covered by the
    // warnings for [clinet] and [weather]. A suggestion is expected just where a known name is
    // close, so weather has none.
    const std::vector<std::string> expected = {
        "unknown setting \"top\" outside a section: settings go under [section] headers",
        "unknown setting client.log_levle (did you mean client.log_level?)",
        "unknown settings section [clinet] (did you mean client?)",
        "unknown setting game.sesion_port (did you mean game.session_port?)",
        "unknown settings section [weather]",
    };
    // Sorting both lists leaves the order of the warnings free, while a missing, extra or repeated
    // one still fails the comparison.
    std::vector<std::string> got = s->Warnings;
    std::sort(got.begin(), got.end());
    std::vector<std::string> want = expected;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);

    auto clean = ParseSettings("[game]\nsession_port = 9095\n[location]\nsource = \"sim\"\n");
    ASSERT_FALSE(clean.IsError());
    EXPECT_TRUE(clean->Warnings.empty());
}

// The territory and encoding suffixes do not disturb the lookup, the plain C locale counts as
// English, and an unrecognised code gives the word Unknown instead of an empty string.
TEST(DeviceInfo, LanguageNamesFromLocales) {
    EXPECT_EQ(LanguageNameFromLocale("en_US.UTF-8"), "English");
    EXPECT_EQ(LanguageNameFromLocale("de_DE"), "German");
    EXPECT_EQ(LanguageNameFromLocale("C"), "English");
    EXPECT_EQ(LanguageNameFromLocale("xx_YY"), "Unknown");
}

} // namespace
} // namespace skv
