// skelvora-world at the console: its version, the banner offering operator
// commands only to someone at a terminal, and a hint instead of a bare error
// when its ports cannot be taken.
#include "integration/world_harness.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace skv::testing {
namespace {

std::string Program() { return std::string(SKV_BINARY_DIR) + "/world/skelvora-world"; }

struct Result {
    int Status = -1;
    std::string Output; // stdout and stderr
};

// Runs the world with `args`, stdin from a terminal (a pseudo-terminal) or
// from /dev/null; reads its output until `marker` shows, then stops it (an
// empty marker: until it exits by itself).
Result RunWorld(const std::vector<std::string>& args, bool terminal, const std::string& marker,
                uid_t asUser = 0) {
    int out[2];
    if (::pipe(out) != 0) return {};
    int master = -1;
    std::string slave;
    if (terminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return {};
        slave = ::ptsname(master);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = terminal ? ::open(slave.c_str(), O_RDWR) : ::open("/dev/null", O_RDONLY);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(out[1], STDERR_FILENO);
        ::close(out[0]);
        if (asUser != 0 && (::setgid(asUser) != 0 || ::setuid(asUser) != 0)) ::_exit(126);
        std::vector<char*> argv;
        const std::string program = Program();
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Result r;
    char buffer[1024];
    while (marker.empty() || r.Output.find(marker) == std::string::npos) {
        // A world that keeps running when it should have stopped fails the
        // test instead of hanging it.
        pollfd ready{out[0], POLLIN, 0};
        if (::poll(&ready, 1, 20000) <= 0) {
            r.Output += "\n(no more output within 20 s)";
            break;
        }
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        r.Output.append(buffer, static_cast<size_t>(n));
    }
    ::kill(pid, SIGTERM); // gone already, unless it was still running
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out[0]);
    if (master >= 0) ::close(master);
    r.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    return r;
}

std::vector<std::string> FreePorts(const std::filesystem::path& data) {
    return {"--data-dir",  data.string(), "--https-port", "0", "--session-port", "0",
            "--feed-port", "0",           "--udp-port",   "0"};
}

TEST(WorldConsole, PrintsItsVersion) {
    const Result r = RunWorld({"--version"}, false, "");
    EXPECT_EQ(r.Status, 0) << r.Output;
    EXPECT_EQ(r.Output.rfind("skelvora-world ", 0), 0u) << r.Output;
}

TEST(WorldConsole, OffersItsCommandsOnlyAtATerminal) {
    TempDir dir;
    const Result piped = RunWorld(FreePorts(dir.Path() / "w"), false, "Ctrl+C");
    ASSERT_NE(piped.Output.find("skelvora-world is running"), std::string::npos) << piped.Output;
    EXPECT_EQ(piped.Output.find("notify"), std::string::npos)
        << "no one can type commands: none are offered\n"
        << piped.Output;
    const Result typed = RunWorld(FreePorts(dir.Path() / "w"), true, "Ctrl+C");
    EXPECT_NE(typed.Output.find("Type \"notify TEXT\" or \"notify-must\" to send notices."),
              std::string::npos)
        << typed.Output;
}

TEST(WorldConsole, APortInUseGetsAHintNotASourceLocation) {
    TempDir dir;
    // Hold a port, then ask the world for it.
    const int held = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(held, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(held, 1), 0);
    socklen_t length = sizeof at;
    ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&at), &length), 0);
    const std::string port = std::to_string(ntohs(at.sin_port));
    auto args = FreePorts(dir.Path() / "w");
    args[5] = port; // --session-port
    const Result r = RunWorld(args, false, "");
    ::close(held);
    EXPECT_EQ(r.Status, 1) << r.Output;
    EXPECT_NE(r.Output.find("cannot listen on 127.0.0.1:" + port), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("Another program uses that port"), std::string::npos) << r.Output;
    EXPECT_EQ(r.Output.find(".hpp"), std::string::npos) << "no library source location\n"
                                                        << r.Output;
}

TEST(WorldConsole, ThePrivilegedGamePortsGiveANormalUserAHint) {
    int lowest = 1024;
    std::ifstream("/proc/sys/net/ipv4/ip_unprivileged_port_start") >> lowest;
    if (lowest <= 91) GTEST_SKIP() << "this machine lets anyone take ports below " << lowest;
    TempDir dir;
    const auto data = dir.Path() / "w";
    // As root the test runs the world as "nobody", who cannot take port 95.
    uid_t user = 0;
    if (::geteuid() == 0) {
        user = 65534;
        std::filesystem::permissions(dir.Path(), std::filesystem::perms::all);
    }
    const Result r = RunWorld({"--data-dir", data.string(), "--https-port", "0"}, false, "", user);
    EXPECT_EQ(r.Status, 1) << r.Output;
    EXPECT_NE(r.Output.find("Permission denied"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("need\n  root or CAP_NET_BIND_SERVICE"), std::string::npos) << r.Output;
    EXPECT_NE(r.Output.find("skelvora-world --session-port 9095 --feed-port 9097 --udp-port 9091"),
              std::string::npos)
        << r.Output;
    EXPECT_EQ(r.Output.find(".hpp"), std::string::npos) << r.Output;
}

} // namespace
} // namespace skv::testing
