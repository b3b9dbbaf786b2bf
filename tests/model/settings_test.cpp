// Settings: defaults, overrides, and the errors that name the setting.
#include "model/settings.h"

#include "engine/platform/device_info.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

TEST(Settings, DefaultsAndOverrides) {
    auto s = ParseSettings(
        "[backend]\nbase_url = \"https://127.0.0.1:8443\"\n[game]\nsession_port = 9095\n",
        {"crypto.key=\"abcdefghijklmnop\"", "client.target_frame_rate=30",
         "location.source=replay"});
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
        {"[game]\nfeed_port = 70000", {}, "outside 1..65535"},
        {"[crypto]\nkey = \"short\"", {}, "crypto.key must be 16 characters"},
        {"[crypto]\nkey = \"abcdefghijklmno\\u00e9\"", {}, "crypto.key must be"},
        {"[location]\nsource = \"moon\"", {}, "location.source must be gpsd, sim or replay"},
        {"[backend\nbase_url = 1", {}, "settings:"},
        {"", {"nodot=1"}, "is not section.key=value"},
        {"[client]\nlog_level = 3", {}, "client.log_level must be a string"},
    };
    for (const auto& c : cases) {
        auto s = ParseSettings(c.toml, c.overrides);
        ASSERT_TRUE(s.IsError()) << c.toml;
        EXPECT_NE(s.GetError().Message.find(c.fragment), std::string::npos)
            << c.toml << " -> " << s.GetError().Message;
    }
    auto missing = LoadSettings("/nonexistent/skelvora.toml", {});
    ASSERT_TRUE(missing.IsError());
    EXPECT_NE(missing.GetError().Message.find("settings file not found"), std::string::npos);
}

TEST(DeviceInfo, LanguageNamesFromLocales) {
    EXPECT_EQ(LanguageNameFromLocale("en_US.UTF-8"), "English");
    EXPECT_EQ(LanguageNameFromLocale("de_DE"), "German");
    EXPECT_EQ(LanguageNameFromLocale("C"), "English");
    EXPECT_EQ(LanguageNameFromLocale("xx_YY"), "Unknown");
}

} // namespace
} // namespace skv
