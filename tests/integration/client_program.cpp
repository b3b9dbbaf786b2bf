// The client program as a child process, and the Xvfb server its window
// opens on.
#include "integration/client_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace skv::testing {

// Spawns argv[0] (searched in PATH) with `env`; stdout and stderr go to
// `out` when given. Returns the pid, or -1.
pid_t Spawn(std::vector<std::string> args, std::vector<std::string> env,
            const std::filesystem::path* out) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (out) {
        posix_spawn_file_actions_addopen(&files, 1, out->c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&files, 1, 2);
    }
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    return spawned == 0 ? pid : -1;
}

// This process's environment without the variables that pick a display,
// drivers or the config folder, plus `extra`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    static const char* const kDropped[] = {
        "DISPLAY=",         "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=",
        "SDL_AUDIODRIVER=", "XDG_CONFIG_HOME=", "XAUTHORITY="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool dropped = false;
        for (const char* d : kDropped)
            dropped = dropped || std::strncmp(*e, d, std::strlen(d)) == 0;
        if (!dropped) env.emplace_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

const std::filesystem::path& ClientProgram() {
    static const std::filesystem::path client =
        std::filesystem::path(SKV_BINARY_DIR) / "app" / "skelvora";
    return client;
}

std::unique_ptr<VirtualDisplay> VirtualDisplay::Start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;
    // Only the write end goes to Xvfb, which writes its display number there
    // once it accepts clients.
    const int writeEnd = fcntl(fds[1], F_DUPFD, 10);
    close(fds[1]);
    std::unique_ptr<VirtualDisplay> display(new VirtualDisplay());
    display->pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(writeEnd), "-screen", "0",
                           "1280x1024x24", "-nolisten", "tcp"},
                          ChildEnvironment({}), nullptr);
    close(writeEnd);
    std::string number;
    char c = 0;
    while (display->pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return nullptr; // the destructor reaps a failed server
    display->name_ = ":" + number;
    return display;
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

ClientExit RunClient(const WorldHarness& world, const std::filesystem::path& script,
                     const std::filesystem::path& data, const std::filesystem::path& scratch,
                     const VirtualDisplay* display, const std::vector<std::string>& extraArgs,
                     ClientClock clock) {
    const std::filesystem::path out = scratch / (script.filename().string() + ".out");
    std::vector<std::string> args = {
        ClientProgram().string(), "--config", (world.DataDir() / "world" / "client.toml").string(),
        "--script", script.string(), "--set", "paths.data_dir=\"" + data.string() + "\"", "--set",
        "paths.cache_dir=\"" + (scratch / "cache").string() + "\"",
        // Ports no world listens on: no game session opens here.
        "--set", "game.session_port=95", "--set", "game.feed_port=97", "--set", "game.udp_port=91"};
    if (clock == ClientClock::Fast) args.insert(args.begin() + 1, "--fast");
    std::vector<std::string> extra = {"SDL_AUDIODRIVER=dummy",
                                      "XDG_CONFIG_HOME=" + (scratch / "config").string()};
    if (display) {
        extra.push_back("DISPLAY=" + display->Name());
        extra.push_back("SDL_VIDEODRIVER=x11");
    } else {
        args.emplace_back("--headless");
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    ClientExit result;
    const pid_t pid = Spawn(args, ChildEnvironment(extra), &out);
    if (pid < 0) return result;
    // A script whose mate failed can wait out long timeouts at full speed:
    // past the limit the run is stopped and fails with its output so far.
    constexpr auto kLimit = std::chrono::seconds(300);
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    int status = 0;
    bool stopped = false;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            stopped = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    result.Output = ReadAll(out);
    if (stopped) result.Output += "\n(the client was stopped after 300 s)\n";
    return result;
}

} // namespace skv::testing
