// skelvora-world: the local world a Skelvora client plays against.
#include "engine/base/log.h"
#include "world/open_files.h"
#include "world/world.h"

#include <CLI/CLI.hpp>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Tries XDG_DATA_HOME, then HOME, then the current directory. A variable that is set but empty
// counts as unset, otherwise the path would become relative to wherever the program was started.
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
    // Input arrives in arbitrary pieces, so the unfinished end of a line waits here for the next
    // read. After "notify hi\nnotify-m" the first command runs and "notify-m" stays.
    std::string pending;
    char buffer[512];
    while (!stop) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // The 200 ms timeout is what lets the loop notice `stop` while nobody types; a timeout and
        // an interrupted poll both just go round again.
        if (::poll(&in, 1, 200) <= 0) continue;
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // Only this thread ends at end of input. The world keeps running, so it can be started
        // with stdin closed or fed from a short script.
        if (got <= 0) return; // closed: no more commands
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;
             pending.erase(0, end + 1)) {
            const std::string line = pending.substr(0, end);
            // The trailing space is part of the match, so "notify-must" does not land here and a
            // bare "notify" falls through to the usage line. The text starts after these 7
            // characters.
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
        // Complete lines are already gone at this point, so only an unfinished one can be dropped.
        if (pending.size() > 4096) pending.clear(); // a line that never ends
    }
}

// What to do about a port the world could not take, beyond the error itself.
std::string PortHint(const std::string& error, const skv::world::WorldOptions& o) {
    // The error reaches this function as text only, so the cause is recognised by looking for the
    // system's own wording of the errno value in it.
    if (error.find(std::strerror(EACCES)) != std::string::npos) {
        bool privileged = false;
        for (unsigned port : {o.HttpsPort, o.SessionPort, o.FeedPort, o.UdpPort})
            privileged = privileged || (port > 0 && port < 1024);
        // Permission can also be denied for something other than a port, such as a file. The
        // advice is given only when a requested port is between 1 and 1023; 0 asks for a free port
        // and needs no privilege.
        if (!privileged) return {};
        return "  Ports below 1024 (the game's defaults are session 95, feed 97, udp 91) need\n"
               "  root or CAP_NET_BIND_SERVICE. As a normal user choose ports of your own; the\n"
               "  client learns them from the client settings file the world writes:\n"
               "    skelvora-world --session-port 9095 --feed-port 9097 --udp-port 9091\n"
               "  (./run world picks those for a normal user)\n";
    }
    if (error.find(std::strerror(EADDRINUSE)) != std::string::npos)
        return "  Another program uses that port (another skelvora-world?): stop it, or choose\n"
               "  others with --https-port, --session-port, --feed-port and --udp-port\n"
               "  (0: any free port)\n";
    return {};
}

} // namespace

int main(int argc, char** argv) {
    skv::world::WorldOptions options;
    // Set before the options are registered, because capture_default_str() records the value at
    // that moment for the help text.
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
    // The options hold a duration, while the command line takes plain numbers. Locals like this
    // one are bound to the parser by reference and copied back into the options once parsing is
    // done, so they must stay alive until then.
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
    app.set_version_flag("--version", std::string("skelvora-world ") + SKV_VERSION);

    // Limits: what one client, one account and one request may cost.
    auto* limits = app.add_option_group("Limits", "What one client, account or request may use");
    limits
        ->add_option("--https-max-connections", options.HttpsLimits.MaxConnections,
                     "HTTPS connections at once")
        ->capture_default_str()
        ->check(CLI::Range(1, 1'000'000));
    limits
        ->add_option("--https-max-per-address", options.HttpsLimits.MaxPerAddress,
                     "HTTPS connections from one address")
        ->capture_default_str()
        ->check(CLI::Range(1, 1'000'000));
    limits
        ->add_option("--game-max-connections", options.GameLimits.MaxConnections,
                     "Connections at once to each game port")
        ->capture_default_str()
        ->check(CLI::Range(1, 1'000'000));
    limits
        ->add_option("--game-max-per-address", options.GameLimits.MaxPerAddress,
                     "Connections from one address to each game port")
        ->capture_default_str()
        ->check(CLI::Range(1, 1'000'000));
    // Shown and read in whole seconds. The value is written back even when the option is not
    // given, so a default with a fraction of a second would lose it: 1500 ms would become 1 s.
    int loginDeadline = static_cast<int>(options.GameLoginDeadline.count() / 1000);
    int idleTimeout = static_cast<int>(options.GameIdleTimeout.count() / 1000);
    limits
        ->add_option("--game-login-deadline", loginDeadline,
                     "Seconds a game connection may stay open without logging in")
        ->capture_default_str()
        ->check(CLI::Range(1, 3600));
    limits
        ->add_option("--game-idle-timeout", idleTimeout,
                     "Seconds a logged-in game connection may send nothing (pings do not count)")
        ->capture_default_str()
        ->check(CLI::Range(10, 7 * 24 * 3600));
    int mapDeadline = static_cast<int>(options.MapDeadline.count());
    // Bytes to megabytes by a shift of 20 bits, undone after parsing; a default that is not a
    // whole number of megabytes is rounded down.
    size_t mapCacheMb = options.MapCacheBytes >> 20;
    limits->add_option("--map-threads", options.MapThreads, "Threads drawing map pictures")
        ->capture_default_str()
        ->check(CLI::Range(1, 64));
    limits
        ->add_option("--map-deadline-ms", mapDeadline,
                     "Milliseconds one map picture may take to draw")
        ->capture_default_str()
        ->check(CLI::Range(100, 600'000));
    limits->add_option("--map-cache-mb", mapCacheMb, "Megabytes of map pictures kept")
        ->capture_default_str()
        ->check(CLI::Range(0, 65536));
    limits
        ->add_option("--password-threads", options.PasswordThreads,
                     "Threads checking password hashes")
        ->capture_default_str()
        ->check(CLI::Range(1, 64));
    limits
        ->add_option("--free-login-failures", options.Throttle.FreeFailuresPerAccount,
                     "Failed password checks of one account before each next try waits")
        ->capture_default_str()
        ->check(CLI::Range(1, 1'000'000));
    int maxAccountWait = static_cast<int>(options.Throttle.MaxAccountWait.count() / 1000);
    limits
        ->add_option("--max-login-wait", maxAccountWait,
                     "Longest wait in seconds failed checks impose on one account")
        ->capture_default_str()
        ->check(CLI::Range(1, 86400));
    limits
        ->add_option("--max-items", options.Limits.ItemsPerKind,
                     "Baits, boosters and bottles one account may hold, each")
        ->capture_default_str()
        ->check(CLI::Range(1, 1'000'000));
    limits->add_option("--max-battles", options.Limits.Battles, "Battles one account may keep")
        ->capture_default_str()
        ->check(CLI::Range(1, 10'000'000));
    limits
        ->add_option("--max-messages", options.Limits.Messages,
                     "Inbox and outbox messages one account may hold, each")
        ->capture_default_str()
        ->check(CLI::Range(1, 1'000'000));
    // This macro returns from main on a bad argument and also after --help or --version, so none
    // of the steps below have run in those cases. Until here the locals hold only their defaults.
    CLI11_PARSE(app, argc, argv);
    // 2.5 s becomes 2500 ms. Rounding instead of truncating keeps a product that lands just under
    // a whole millisecond from losing one.
    options.BaitLureDelay =
        std::chrono::milliseconds(static_cast<long long>(std::llround(lureSeconds * 1000.0)));
    // The flag is worded as a negative, so it is turned round here.
    options.StarterInventory = !noStarterItems;
    options.GameLoginDeadline = std::chrono::seconds(loginDeadline);
    options.GameIdleTimeout = std::chrono::seconds(idleTimeout);
    options.MapDeadline = std::chrono::milliseconds(mapDeadline);
    options.MapCacheBytes = mapCacheMb << 20;
    options.Throttle.MaxAccountWait = std::chrono::seconds(maxAccountWait);

    // Logging has to be set up before the first log line, which follows directly.
    skv::log::Init({.ConsoleLevel = spdlog::level::info});
    // Every connection is a file: take all the system allows.
    SKV_LOG_INFO("world: open-file limit {}", skv::world::RaiseOpenFileLimit());

    // Block the stop signals here so the waiting thread below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // New threads inherit the signal mask, so this must come before the world starts its own. A
    // thread that left these signals unblocked could receive one, and the default action would end
    // the process without the orderly stop at the end of main.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    auto world = skv::world::World::Start(options);
    if (world.IsError()) {
        // The hint is empty for errors it does not recognise, and then only the message itself is
        // printed.
        std::fprintf(stderr, "skelvora-world: %s\n%s", world.GetError().Message.c_str(),
                     PortHint(world.GetError().Message, options).c_str());
        return 1;
    }
    // The banner reads the ports from the running world and not from the options, since an option
    // of 0 does not say which port was really taken.
    const auto& started = *world.Value();
    // Commands are read from stdin either way (a script may pipe them); they
    // are offered only to someone at a terminal.
    const char* commandsHint =
        ::isatty(STDIN_FILENO) ? "Type \"notify TEXT\" or \"notify-must\" to send notices. " : "";
    std::printf("skelvora-world is running (version %s)\n"
                "  data dir:         %s\n"
                "  client settings:  %s\n"
                "  backend (HTTPS):  %s  (port %u)\n"
                "  CA certificate:   %s\n"
                "  game ports:       session %u, feed %u, udp %u\n"
                "%sPress Ctrl+C to stop.\n",
                SKV_VERSION, started.DataDir().c_str(), started.ClientSettingsFile().c_str(),
                started.BackendBaseUrl().c_str(), static_cast<unsigned>(started.HttpsPort()),
                started.CaFile().c_str(), static_cast<unsigned>(started.SessionPort()),
                static_cast<unsigned>(started.FeedPort()), static_cast<unsigned>(started.UdpPort()),
                commandsHint);
    // Output to a pipe or file is buffered in blocks, so without this a script waiting for the
    // banner would see nothing until the program ends.
    std::fflush(stdout);

    std::atomic<bool> stopCommands{false};
    // std::thread copies its arguments, hence the reference wrappers. Both the world and the flag
    // outlive the thread because it is joined before main returns.
    std::thread commands(ReadOperatorCommands, std::ref(*world.Value()), std::cref(stopCommands));
    int received = 0;
    // The main thread sleeps here until one of the blocked signals is pending, then takes it as an
    // ordinary return value. No signal handler runs, so the shutdown code below may lock, log and
    // join freely.
    sigwait(&signals, &received);
    // The command thread goes first, so that it cannot send a notice through a world that is
    // already stopping. The join takes about one poll timeout at most when no input arrives.
    stopCommands = true;
    commands.join();
    SKV_LOG_INFO("world: stopping ({})", received == SIGINT ? "interrupt" : "terminate");
    world.Value()->Stop();
    return 0;
}
