// The skelvora-world program itself: its help text and a start in a temp dir.
#include "integration/world_harness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <toml++/toml.h>

#include <array>
#include <cstdio>

namespace skv::testing {
namespace {

std::string Program() { return std::string(SKV_BINARY_DIR) + "/world/skelvora-world"; }

std::string RunAndRead(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    status = ::pclose(pipe);
    return output;
}

TEST(WorldProgram, HelpDocumentsTheOptions) {
    int status = -1;
    const auto help = RunAndRead(Program() + " --help", status);
    EXPECT_EQ(status, 0);
    for (const char* option : {"--data-dir", "--bind", "--https-port", "--session-port",
                               "--feed-port", "--udp-port", "--seed"}) {
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST(WorldProgram, BadOptionFailsWithoutStarting) {
    TempDir dir;
    int status = 0;
    RunAndRead(Program() + " --data-dir " + (dir.Path() / "w").string() +
                   " --bind not-an-address --https-port 0 2>&1",
               status);
    EXPECT_NE(status, 0);
}

TEST(WorldHarness, StartsOnEphemeralPortsAndWritesTheClientSettings) {
    auto harness = WorldHarness::Start();
    auto& world = harness->World();
    EXPECT_NE(world.HttpsPort(), 0);
    const auto settings = toml::parse_file(world.ClientSettingsFile().string());
    EXPECT_EQ(settings["backend"]["base_url"].value_or(std::string()), harness->BaseUrl());
    EXPECT_EQ(settings["backend"]["ca_file"].value_or(std::string()), world.CaFile().string());
    EXPECT_EQ(settings["crypto"]["key"].value_or(std::string()).size(), 16u);
    EXPECT_EQ(settings["packages"]["container_url"].value_or(std::string()),
              harness->BaseUrl() + "/packages");
    struct stat info {};
    ASSERT_EQ(::stat(world.ClientSettingsFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(world.DatabaseFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto key = settings["crypto"]["key"].value_or(std::string());
    harness->Restart();
    const auto again = toml::parse_file(harness->World().ClientSettingsFile().string());
    EXPECT_EQ(again["crypto"]["key"].value_or(std::string()), key) << "keys change between starts";
    EXPECT_EQ(again["backend"]["base_url"].value_or(std::string()), harness->BaseUrl());
}

} // namespace
} // namespace skv::testing
