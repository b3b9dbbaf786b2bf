// The client settings file: the keys the client's loader reads, values quoted safely.
#include "world/client_settings_writer.h"

#include "integration/world_harness.h"
#include "model/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <toml++/toml.h>

namespace skv::world {
namespace {

// Fills in everything but ClientDataDir, which tests add when they want a paths table. The three
// ports differ, so a value written under the wrong key shows up.
ClientSettingsFile Sample() {
    ClientSettingsFile settings;
    settings.BackendBaseUrl = "https://127.0.0.1:4443";
    settings.CaFile = "/data/world/ca.pem";
    settings.GameServerIp = "127.0.0.1";
    settings.SessionPort = 9500;
    settings.FeedPort = 9700;
    settings.UdpPort = 9100;
    settings.TripleDesKey = "abc\"def'ghi\\jklm"; // quotes and a backslash must survive
    settings.MapBaseUrl = "https://127.0.0.1:4443";
    settings.MapKey = "mapkey";
    settings.PackagesContainerUrl = "https://127.0.0.1:4443/packages";
    settings.PackagesAccessQuery = "sig=abc&se=2030";
    settings.RewardedVideoGameId = "1000001";
    return settings;
}

// Reads the text back with a general TOML parser, so the names and types of the keys are checked
// apart from the client's own loader.
TEST(ClientSettingsWriter, WritesEveryKeyTheClientReads) {
    auto settings = Sample();
    settings.ClientDataDir = "/home/p/.local/share/skelvora";
    const auto table = toml::parse(FormatClientSettings(settings));
    // A missing key or one of the wrong type falls back to an empty string here, and to 0 for the
    // ports, so it fails the comparison instead of throwing.
    EXPECT_EQ(table["backend"]["base_url"].value_or(std::string()), settings.BackendBaseUrl);
    EXPECT_EQ(table["backend"]["ca_file"].value_or(std::string()), "/data/world/ca.pem");
    EXPECT_EQ(table["game"]["server_ip"].value_or(std::string()), "127.0.0.1");
    // The port has to be written as a number; a quoted "9500" would read as 0.
    EXPECT_EQ(table["game"]["session_port"].value_or(0), 9500);
    EXPECT_EQ(table["game"]["feed_port"].value_or(0), 9700);
    EXPECT_EQ(table["game"]["udp_port"].value_or(0), 9100);
    // The key holds both kinds of quote and a backslash, so equality shows that escaping and
    // parsing cancel out exactly.
    EXPECT_EQ(table["crypto"]["key"].value_or(std::string()), settings.TripleDesKey);
    EXPECT_EQ(table["map"]["base_url"].value_or(std::string()), settings.MapBaseUrl);
    EXPECT_EQ(table["map"]["key"].value_or(std::string()), "mapkey");
    EXPECT_EQ(table["packages"]["container_url"].value_or(std::string()),
              settings.PackagesContainerUrl);
    EXPECT_EQ(table["packages"]["access_query"].value_or(std::string()), "sig=abc&se=2030");
    EXPECT_EQ(table["services"]["rewarded_video_game_id"].value_or(std::string()), "1000001");
    EXPECT_EQ(table["paths"]["data_dir"].value_or(std::string()), "/home/p/.local/share/skelvora");
}

// Passes the same text through the client's own parser, which can succeed and still collect
// warnings; both outcomes are checked.
TEST(ClientSettingsWriter, TheClientReadsTheFileWithoutAWarning) {
    auto settings = Sample();
    settings.ClientDataDir = "/home/p/.local/share/skelvora";
    const auto read = ParseSettings(FormatClientSettings(settings));
    // Must stop the test on an error, because the lines below use the parsed value.
    ASSERT_FALSE(read.IsError()) << read.GetError().Message;
    std::string warnings;
    // Joined into one text so that a failure prints them all.
    for (const auto& w : read->Warnings) warnings += w + "\n";
    EXPECT_TRUE(read->Warnings.empty()) << warnings;
    EXPECT_EQ(read->GameServerIp, "127.0.0.1");
    EXPECT_EQ(read->SessionPort, 9500);
    EXPECT_EQ(read->CryptoKey, settings.TripleDesKey);
    EXPECT_EQ(read->RewardedVideoGameId, "1000001");
}

TEST(ClientSettingsWriter, LeavesPathsOutWhenNoClientDirIsGiven) {
    const auto table = toml::parse(FormatClientSettings(Sample()));
    // The whole table is absent, not merely its data_dir key.
    EXPECT_FALSE(table.contains("paths"));
}

TEST(ClientSettingsWriter, FileIsPrivateAndReplaced) {
    testing::TempDir dir;
    const auto file = dir.Path() / "client.toml";
    ASSERT_FALSE(WriteClientSettings(file, Sample()).IsError());
    auto changed = Sample();
    changed.BackendBaseUrl = "https://127.0.0.1:5555";
    // The second write goes over an existing file, so the checks below see the state after a
    // replacement, not a first creation.
    ASSERT_FALSE(WriteClientSettings(file, changed).IsError());
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask strips the file type bits; what remains must be exactly read and write for the
    // owner.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto table = toml::parse_file(file.string());
    EXPECT_EQ(table["backend"]["base_url"].value_or(std::string()), "https://127.0.0.1:5555");
    // No temporary file left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
} // namespace skv::world
