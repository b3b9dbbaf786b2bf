// skelvora: the client. Loads the settings, the engine and the scene
// "Skelvora", then runs the frame loop headless (a window frontend joins
// later) in real time or, with --fast, on the virtual clock.
#include "app/script.h"
#include "core/game_components.h"
#include "engine/app/engine.h"
#include "engine/base/log.h"
#include "map/map_components.h"
#include "model/settings.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

spdlog::level::level_enum LevelFromName(const std::string& name) {
    const auto level = spdlog::level::from_str(name);
    return level == spdlog::level::off && name != "off" ? spdlog::level::info : level;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Skelvora: hunt the ghosts of your town."};
    bool headless = false, fast = false, verbose = false, printTree = false;
    std::string scriptFile, configFile, assetsDir = SKV_ASSETS_DIR, sceneName = "Skelvora";
    std::vector<std::string> overrides;
    double frameTime = 1.0 / 60.0;
    long maxFrames = 0;
    cli.add_flag("--headless", headless, "run without a window");
    cli.add_flag("--fast", fast, "headless: run frames as fast as possible on a virtual clock");
    cli.add_option("--script", scriptFile, "drive the game with a script (see docs/script.md)")
        ->check(CLI::ExistingFile);
    cli.add_option("--config", configFile, "settings file (default: $SKELVORA_CONFIG or "
                                           "~/.config/skelvora/skelvora.toml)");
    cli.add_option("--set", overrides, "override a setting: section.key=value (repeatable)");
    cli.add_option("--assets", assetsDir, "the assets folder")->check(CLI::ExistingDirectory);
    cli.add_option("--scene", sceneName, "the scene to load");
    cli.add_option("--frame-time", frameTime, "seconds per frame in headless runs")
        ->check(CLI::Range(0.0001, 1.0));
    cli.add_option("--frames", maxFrames, "stop after this many frames (0: run until quit)");
    cli.add_flag("--print-tree", printTree, "print the visible scene tree at the end");
    cli.add_flag("-v,--verbose", verbose, "debug output on the console");
    CLI11_PARSE(cli, argc, argv);

    auto settings = skv::LoadSettings(configFile, overrides);
    if (settings.IsError()) {
        std::fprintf(stderr, "skelvora: %s\n", settings.GetError().Message.c_str());
        return 2;
    }
    skv::log::Init({.ConsoleLevel = verbose ? spdlog::level::debug : LevelFromName(settings->LogLevel),
                    .File = settings->DataDir / "skelvora.log",
                    .Capture = !scriptFile.empty()});

    if (!headless) {
        const bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
        std::fprintf(stderr, display ? "skelvora: this build has no window frontend yet; running headless\n"
                                     : "skelvora: no display found; running headless\n");
        headless = true;
    }

    std::vector<skv::ScriptCommand> commands;
    if (!scriptFile.empty()) {
        std::ifstream in(scriptFile);
        std::stringstream text;
        text << in.rdbuf();
        auto parsed = skv::ParseScript(text.str());
        if (parsed.IsError()) {
            std::fprintf(stderr, "%s: %s\n", scriptFile.c_str(), parsed.GetError().Message.c_str());
            return 2;
        }
        commands = std::move(parsed.Value());
    }

    skv::Engine engine({.AssetsDir = assetsDir, .VirtualTime = fast});
    engine.GetServices().Frame.TargetFrameRate = settings->TargetFrameRate;
    skv::RegisterGameComponents(engine.Registry());
    auto mapServices = skv::InstallMapServices(engine, *settings);
    if (mapServices.IsError()) {
        std::fprintf(stderr, "skelvora: %s\n", mapServices.GetError().Message.c_str());
        return 2;
    }
    if (auto loaded = engine.Scenes().LoadNow(sceneName); loaded.IsError()) {
        std::fprintf(stderr, "skelvora: cannot load the scene: %s\n", loaded.GetError().Message.c_str());
        return 2;
    }
    SKV_LOG_INFO("skelvora running headless ({} frame time {:.4f} s), data in {}",
                 fast ? "virtual clock," : "real time,", frameTime, settings->DataDir.string());

    std::optional<skv::ScriptRunner> script;
    if (!commands.empty()) script.emplace(engine, std::move(commands), scriptFile);

    auto& services = engine.GetServices();
    auto next = std::chrono::steady_clock::now();
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(frameTime));
    long frames = 0;
    int exitCode = 0;
    while (!services.QuitRequested) {
        if (script) {
            script->BeforeFrame();
            if (script->Finished()) {
                exitCode = script->ExitCode();
                break;
            }
        }
        if (auto frame = engine.Frame(static_cast<float>(frameTime)); frame.IsError()) {
            std::fprintf(stderr, "skelvora: %s\n", frame.GetError().Message.c_str());
            return 2;
        }
        if (maxFrames > 0 && ++frames >= maxFrames) break;
        if (!fast) {
            next += period;
            std::this_thread::sleep_until(next);
        }
    }
    if (services.QuitRequested) exitCode = services.ExitCode;
    if (printTree) std::fputs(skv::DescribeVisibleTree(engine).c_str(), stdout);
    SKV_LOG_INFO("skelvora stopped after {} frames", services.Frame.FrameCount);
    return exitCode;
}
