// skelvora-world: the local world a Skelvora client plays against.
#include "engine/base/log.h"
#include "world/world.h"

#include <CLI/CLI.hpp>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::filesystem::path DefaultDataDir() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        return std::filesystem::path(xdg) / "skelvora-world";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / ".local" / "share" / "skelvora-world";
    }
    return std::filesystem::current_path() / "skelvora-world-data";
}

// Operator commands on stdin, one a line: "notify TEXT" sends an optional
// notice to every logged-in player, "notify-must" the mandatory one.
void ReadOperatorCommands(skv::world::World& world, const std::atomic<bool>& stop) {
    std::string pending;
    char buffer[512];
    while (!stop) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (::poll(&in, 1, 200) <= 0) continue;
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) return; // closed: no more commands
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;
             pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            if (line.starts_with("notify ")) {
                world.NotifyAll(false, line.substr(7));
                SKV_LOG_INFO("world: optional notice sent");
            } else if (line == "notify-must") {
                world.NotifyAll(true, "");
                SKV_LOG_INFO("world: mandatory notice sent");
            } else if (!line.empty()) {
                std::fprintf(stderr, "commands: notify TEXT | notify-must\n");
            }
        }
        if (pending.size() > 4096) pending.clear(); // a line that never ends
    }
}

} // namespace

int main(int argc, char** argv) {
    skv::world::WorldOptions options;
    options.DataDir = DefaultDataDir();

    CLI::App app{"skelvora-world: the local game server, backend, map service and package host "
                 "for Skelvora clients on this machine. Runs in the foreground until interrupted."};
    app.add_option("--data-dir", options.DataDir,
                   "Where the world keeps its database, keys, certificates and the client "
                   "settings file (created 0700)")
        ->capture_default_str();
    app.add_option("--bind", options.BindAddress, "Address to listen on")->capture_default_str();
    app.add_option("--https-port", options.HttpsPort,
                   "HTTPS port of the backend, map images and packages (0: any free port)")
        ->capture_default_str();
    app.add_option("--session-port", options.SessionPort, "Game-session WebSocket port")
        ->capture_default_str();
    app.add_option("--feed-port", options.FeedPort, "Ghost-feed WebSocket port")
        ->capture_default_str();
    app.add_option("--udp-port", options.UdpPort, "UDP endpoint-probe port")->capture_default_str();
    app.add_option(
        "--game-server-ip", options.GameServerIp,
        "Game-server address handed to clients in their profiles (default: the bind address)");
    app.add_option("--seed", options.Seed, "Seed of the world's simulated content")
        ->capture_default_str();
    app.add_option("--client-settings", options.ClientSettingsFile,
                   "Where to write the client settings file (default: <data dir>/client.toml)");
    app.add_option("--client-data-dir", options.ClientDataDir,
                   "Data dir to name in the client settings file (optional)");
    double lureSeconds = 20.0;
    app.add_option("--bait-lure-seconds", lureSeconds,
                   "How long a laid bait waits before a ghost walks into it")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 3600.0));
    bool noStarterItems = false;
    app.add_flag("--no-starter-items", noStarterItems,
                 "Give new players no starter baits and bottles");
    app.add_option("--threads", options.Threads, "Server threads")
        ->capture_default_str()
        ->check(CLI::Range(1, 64));
    CLI11_PARSE(app, argc, argv);
    options.BaitLureDelay =
        std::chrono::milliseconds(static_cast<long long>(std::llround(lureSeconds * 1000.0)));
    options.StarterInventory = !noStarterItems;

    skv::log::Init({.ConsoleLevel = spdlog::level::info});

    // Block the stop signals here so the waiting thread below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto world = skv::world::World::Start(options);
    if (world.IsError()) {
        std::fprintf(stderr, "skelvora-world: %s\n", world.GetError().Message.c_str());
        return 1;
    }
    const auto& started = *world.Value();
    std::printf("skelvora-world is running\n"
                "  data dir:         %s\n"
                "  client settings:  %s\n"
                "  backend (HTTPS):  %s  (port %u)\n"
                "  CA certificate:   %s\n"
                "  game ports:       session %u, feed %u, udp %u\n"
                "Type \"notify TEXT\" or \"notify-must\" to send notices. Press Ctrl+C to stop.\n",
                started.DataDir().c_str(), started.ClientSettingsFile().c_str(),
                started.BackendBaseUrl().c_str(), static_cast<unsigned>(started.HttpsPort()),
                started.CaFile().c_str(), static_cast<unsigned>(started.SessionPort()),
                static_cast<unsigned>(started.FeedPort()),
                static_cast<unsigned>(started.UdpPort()));
    std::fflush(stdout);

    std::atomic<bool> stopCommands{false};
    std::thread commands(ReadOperatorCommands, std::ref(*world.Value()), std::cref(stopCommands));
    int received = 0;
    sigwait(&signals, &received);
    stopCommands = true;
    commands.join();
    SKV_LOG_INFO("world: stopping ({})", received == SIGINT ? "interrupt" : "terminate");
    world.Value()->Stop();
    return 0;
}
