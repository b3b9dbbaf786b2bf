// The account scripts (tests/scripts/account_*.skv) run by the headless
// client program against a world: register, come back logged in from the
// stored profile, a wrong password, a taken call sign. Then neither secret is
// in the clear in the client's data dir or its debug log.
#include "integration/world_harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace skv::testing {
namespace {

const std::filesystem::path kClient = std::filesystem::path(SKV_BINARY_DIR) / "app" / "skelvora";
const std::filesystem::path kScripts = std::filesystem::path(SKV_TEST_DATA_DIR) / ".." / "scripts";

std::string ReadAll(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class AccountScripts : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(kClient)) GTEST_SKIP() << "the client program is not built";
        world = WorldHarness::Start();
    }

    // Runs one script with the world's client settings on `data`; returns the
    // exit status and keeps the output for the failure message.
    int Run(const std::string& script, const std::filesystem::path& data, std::string* output) {
        const std::filesystem::path out = dir.Path() / (script + ".out");
        std::vector<std::string> args = {
            kClient.string(), "--headless", "--fast",
            "--config", (world->DataDir() / "world" / "client.toml").string(),
            "--script", (kScripts / script).string(),
            "--set", "paths.data_dir=\"" + data.string() + "\"",
            "--set", "paths.cache_dir=\"" + (dir.Path() / "cache").string() + "\"",
            // The harness's game ports are "any free port" (0); no session opens here.
            "--set", "game.session_port=95", "--set", "game.feed_port=97", "--set", "game.udp_port=91"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&files);
        if (spawned != 0) return -1;
        int status = 0;
        waitpid(pid, &status, 0);
        *output = ReadAll(out);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }

    TempDir dir;
    std::unique_ptr<WorldHarness> world;
};

TEST_F(AccountScripts, RegisterComeBackWrongPasswordTakenCallSign) {
    const auto player = dir.Path() / "player";
    std::string out;
    ASSERT_EQ(Run("account_register.skv", player, &out), 0) << out;
    ASSERT_EQ(Run("account_autologin.skv", player, &out), 0) << out;
    ASSERT_EQ(Run("account_wrong_password.skv", dir.Path() / "second-device", &out), 0) << out;
    ASSERT_EQ(Run("account_taken.skv", dir.Path() / "third-device", &out), 0) << out;

    // The backend issued this credential at registration.
    auto login = world->Post("LoginSkelvoraGamer", R"({"UserName":"spectre7","Password":"hunter-secret-1"})");
    ASSERT_EQ(login.Status, 200);
    const auto at = login.Body.find("\"NSPassword\":\"");
    ASSERT_NE(at, std::string::npos);
    const std::string ns = login.Body.substr(at + 14, login.Body.find('"', at + 14) - at - 14);
    ASSERT_GE(ns.size(), 8u);
    ASSERT_TRUE(std::filesystem::exists(player / "skelvora.log"));
    ASSERT_TRUE(std::filesystem::exists(player / "gamer_profile.bin"));
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (!entry.is_regular_file() || entry.path().extension() == ".out") continue;
        const std::string bytes = ReadAll(entry.path());
        EXPECT_EQ(bytes.find("hunter-secret-1"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find("another-secret"), std::string::npos) << entry.path();
        EXPECT_EQ(bytes.find(ns), std::string::npos) << entry.path();
    }
    const std::string log = ReadAll(player / "skelvora.log");
    EXPECT_NE(log.find("PROFILEPROFILE:spectre7"), std::string::npos);
}

} // namespace
} // namespace skv::testing
