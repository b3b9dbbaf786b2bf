// The skelvora-world program itself: its help text and a start in a temp dir.
#include "integration/world_harness.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <toml++/toml.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

namespace skv::testing {
namespace {

// Runs the built program as a child process and judges it by its output, its exit status and the
// files it writes. Short runs go through RunAndRead, which waits for the program to end. A run
// that stays up goes through Launch, then ReadUntil for the banner, then StopAndWait. The last
// test starts a world through WorldHarness instead and checks its settings, file permissions and a
// restart.
std::string Program() { return std::string(SKV_BINARY_DIR) + "/world/skelvora-world"; }

// Sets status only if the command could be started, so callers begin with a value that fails their
// check: -1 where 0 is expected, 0 where a failure is.
std::string RunAndRead(const std::string& command, int& status) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    // Reads to the end before pclose, so a program with much to say is not blocked on a full pipe.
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
    // popen passes on standard output only; the redirection brings the error text along.
    RunAndRead(Program() + " --data-dir " + (dir.Path() / "w").string() +
                   " --bind not-an-address --https-port 0 2>&1",
               status);
    EXPECT_NE(status, 0);
}

// Starts the program with its output on a pipe; reads until `marker` shows
// (or the pipe closes) and returns what it read.
struct RunningProgram {
    // -1 means there is no process to stop.
    pid_t Pid = -1;
    int Output = -1;

    std::string ReadUntil(const std::string& marker) {
        std::string text;
        char buffer[1024];
        // Searches all the text so far, so a marker split between two reads, "Ctr" and "l+C", is
        // still found.
        while (text.find(marker) == std::string::npos) {
            const ssize_t n = ::read(Output, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<size_t>(n));
        }
        return text;
    }

    // Needs a live Pid: kill with -1 would signal every process the user may signal. Returns the
    // raw wait status, to be taken apart with WIFEXITED and the like. Clearing Pid afterwards
    // keeps the destructor from stopping it twice.
    int StopAndWait(int signal) {
        ::kill(Pid, signal);
        int status = 0;
        ::waitpid(Pid, &status, 0);
        ::close(Output);
        Pid = -1;
        return status;
    }

    // A failed assertion before StopAndWait must not leave the server running.
    ~RunningProgram() {
        if (Pid > 0) StopAndWait(SIGKILL);
    }
    RunningProgram() = default;
    RunningProgram(pid_t pid, int output) : Pid(pid), Output(output) {}
    // Leaves -1 behind in the source, so just one object kills the process and closes the pipe.
    RunningProgram(RunningProgram&& other) noexcept
        : Pid(std::exchange(other.Pid, -1)), Output(std::exchange(other.Output, -1)) {}
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
};

// A failed pipe or fork gives a Pid of -1, which the caller must check. The parent closes its copy
// of the write end; otherwise ReadUntil would never see the pipe close when the program exits.
RunningProgram Launch(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        // Holds bare pointers into program and args, which live until execv replaces the process.
        // The list must end with a null pointer.
        std::vector<char*> argv;
        const std::string program = Program();
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    return RunningProgram{pid, pipeFds[0]};
}

TEST(WorldProgram, RunsUntilSignalledAndSaysWhereEverythingIs) {
    TempDir dir;
    const auto dataDir = dir.Path() / "w";
    // Any free ports: the banner and the settings file must name the bound ones.
    auto program = Launch({"--data-dir", dataDir.string(), "--https-port", "0", "--session-port",
                           "0", "--feed-port", "0", "--udp-port", "0"});
    ASSERT_GT(program.Pid, 0);
    const std::string banner = program.ReadUntil("Ctrl+C");
    EXPECT_NE(banner.find(dataDir.string()), std::string::npos) << banner;
    EXPECT_NE(banner.find((dataDir / "client.toml").string()), std::string::npos) << banner;
    const auto settings = toml::parse_file((dataDir / "client.toml").string());
    // A missing entry becomes 0 and fails the checks below.
    const int sessionPort = settings["game"]["session_port"].value_or(0);
    const int feedPort = settings["game"]["feed_port"].value_or(0);
    const int udpPort = settings["game"]["udp_port"].value_or(0);
    EXPECT_GT(sessionPort, 0);
    EXPECT_GT(udpPort, 0);
    EXPECT_NE(banner.find("session " + std::to_string(sessionPort) + ", feed " +
                          std::to_string(feedPort) + ", udp " + std::to_string(udpPort)),
              std::string::npos)
        << banner;

    std::smatch port;
    ASSERT_TRUE(std::regex_search(banner, port, std::regex("https://127\\.0\\.0\\.1:([0-9]+)")))
        << banner;
    const std::string url =
        "https://127.0.0.1:" + port[1].str() + "/api/Skelvora/LoginSkelvoraGamer";
    // A 401 for an unknown player, rather than a connection error, shows that the server answers
    // at the printed port with a certificate that ca.pem vouches for.
    const auto result =
        HttpsRequest("POST", url, R"({"UserName":"none","Password":"x"})", dataDir / "ca.pem");
    EXPECT_EQ(result.Status, 401) << result.Error;

    // SIGTERM has to lead to an orderly exit with code 0; death by the signal itself would fail
    // WIFEXITED.
    const int status = program.StopAndWait(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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
              harness->BaseUrl() + "/skelvora-android/");
    struct stat info {};
    ASSERT_EQ(::stat(world.ClientSettingsFile().c_str(), &info), 0);
    // The mask leaves only the permission bits: read and write for the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(world.DatabaseFile().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const auto key = settings["crypto"]["key"].value_or(std::string());
    // The key is copied before the restart for comparison. Afterwards the world is asked for anew
    // through the harness, not through the reference taken at the top.
    harness->Restart();
    const auto again = toml::parse_file(harness->World().ClientSettingsFile().string());
    EXPECT_EQ(again["crypto"]["key"].value_or(std::string()), key) << "keys change between starts";
    EXPECT_EQ(again["backend"]["base_url"].value_or(std::string()), harness->BaseUrl());
}

} // namespace
} // namespace skv::testing
