// skelvora: the client. Loads the settings, the engine and the scene
// "Skelvora", then runs the frame loop in a window when a display is there
// (or headless with --headless), in real time or, with --fast, on the
// virtual clock. The window only draws the scene and feeds input: the game
// runs the same either way.
#include "app/script.h"
#include "core/connection.h"
#include "core/game_context.h"
#include "engine/app/engine.h"
#include "engine/audio/wav_microphone.h"
#include "engine/base/log.h"
#include "engine/platform/system_services.h"
#include "game/setup.h"
#include "map/map_components.h"
#include "model/date_time.h"
#include "model/settings.h"
#include "window/screenshot.h"
#include "window/sdl_audio.h"
#include "window/window.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace {

// The assets beside the program: <bin>/../share/skelvora/assets once
// installed; the build tree has the same path, linked to the source folder.
std::filesystem::path AssetsBesideTheProgram() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    return (program.parent_path() / SKV_ASSETS_FROM_BIN).lexically_normal();
}

spdlog::level::level_enum LevelFromName(const std::string& name) {
    const auto level = spdlog::level::from_str(name);
    return level == spdlog::level::off && name != "off" ? spdlog::level::info : level;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App cli{"Skelvora: hunt the ghosts of your town."};
    bool headless = false, fast = false, verbose = false, printTree = false;
    std::string scriptFile, configFile, assetsDir, sceneName = "Skelvora", startDate,
                                                   microphoneFile;
    std::vector<std::string> overrides;
    double frameTime = 1.0 / 60.0;
    long maxFrames = 0;
    cli.add_flag("--headless", headless, "run without a window");
    cli.add_flag("--fast", fast, "run frames back to back on a virtual clock (tests)");
    cli.add_option("--script", scriptFile, "drive the game with a script (see docs/script.md)")
        ->check(CLI::ExistingFile);
    cli.add_option("--config", configFile,
                   "settings file (default: $SKELVORA_CONFIG or "
                   "~/.config/skelvora/skelvora.toml)");
    cli.add_option("--set", overrides, "override a setting: section.key=value (repeatable)");
    cli.add_option("--assets", assetsDir,
                   "the assets folder (default: ../share/skelvora/assets beside the program)")
        ->check(CLI::ExistingDirectory);
    cli.add_option("--scene", sceneName, "the scene to load");
    cli.add_option("--microphone", microphoneFile,
                   "a WAV file the push-to-talk microphone speaks (audio.microphone_file)")
        ->check(CLI::ExistingFile);
    cli.add_option("--frame-time", frameTime, "seconds per frame on the virtual clock or headless")
        ->check(CLI::Range(0.0001, 1.0));
    cli.add_option("--start-date", startDate,
                   "with --fast: the virtual clock starts at this UTC time "
                   "(2026-12-24T09:30:00Z)");
    cli.add_option("--frames", maxFrames, "stop after this many frames (0: run until quit)");
    cli.add_flag("--print-tree", printTree, "print the visible scene tree at the end");
    cli.add_flag("-v,--verbose", verbose, "debug output on the console");
    cli.set_version_flag("--version", std::string("skelvora ") + SKV_VERSION);
    CLI11_PARSE(cli, argc, argv);

    if (assetsDir.empty()) {
        const auto beside = AssetsBesideTheProgram();
        std::error_code ec;
        if (beside.empty() || !std::filesystem::is_directory(beside / "scene", ec)) {
            std::fprintf(stderr,
                         "skelvora: no assets found at %s; reinstall, or name the folder with "
                         "--assets DIR\n",
                         beside.empty() ? "(the program's folder is unknown)" : beside.c_str());
            return 2;
        }
        assetsDir = beside.string();
    }

    std::optional<skv::SystemTime> virtualStart;
    if (!startDate.empty()) {
        auto parsed = skv::ParseIso8601(startDate);
        if (parsed.IsError() || !fast) {
            std::fprintf(stderr, "skelvora: --start-date needs --fast and a date such as "
                                 "2026-12-24T09:30:00Z\n");
            return 2;
        }
        virtualStart = skv::ToSystemTime(*parsed);
    }

    auto settings = skv::LoadSettings(configFile, overrides);
    if (settings.IsError()) {
        std::fprintf(stderr, "skelvora: %s\n", settings.GetError().Message.c_str());
        return 2;
    }
    if (!microphoneFile.empty()) settings->MicrophoneFile = microphoneFile;
    skv::log::Init(
        {.ConsoleLevel = verbose ? spdlog::level::debug : LevelFromName(settings->LogLevel),
         .File = settings->DataDir / "skelvora.log",
         .Capture = !scriptFile.empty()});
    for (const auto& warning : settings->Warnings) SKV_LOG_WARN("{}", warning);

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

    // The window reads pictures through its own resolver over the same folder.
    skv::Resources windowAssets(assetsDir);
    std::unique_ptr<skv::Window> window;
    if (!headless) {
        auto opened = skv::Window::Open({.VSync = !fast}, windowAssets);
        if (opened.IsError()) {
            std::fprintf(stderr, "skelvora: no window (%s); running headless\n",
                         opened.GetError().Message.c_str());
        } else {
            window = std::move(opened.Value());
        }
    }
    // Sound plays in real-time windowed runs; --fast keeps audio on the
    // virtual clock with the rest of the game.
    std::unique_ptr<skv::AudioDevice> audio;
    if (window && !fast) audio = skv::MakeSdlAudioOrHeadless();

    // The game's context outlives the engine: scene objects may still reach it
    // while they are torn down.
    // A window's game reaches the desktop (xdg-open, the clipboard); a
    // headless one records what it asked for.
    skv::GameContext game(settings.Value(),
                          window ? skv::MakeDesktopSystemServices(&skv::Window::SetClipboardText)
                                 : nullptr);
    // The desktop's store and video player are our sandbox's, headless too:
    // their sheets are scene objects a script taps as a player does.
    game.Purchases = std::make_shared<skv::SandboxPurchaseService>();
    game.Videos = std::make_shared<skv::SandboxVideoService>();
    skv::Engine engine({.AssetsDir = assetsDir,
                        .VirtualTime = fast,
                        .VirtualStart = virtualStart,
                        .Audio = std::move(audio)});
    // The window answers the game's screen captures once it has drawn a frame.
    engine.Capture().SetFrontendDraws(window != nullptr);
    engine.GetServices().Frame.TargetFrameRate = settings->TargetFrameRate;
    if (!settings->MicrophoneFile.empty()) {
        auto mic = skv::WavFileMicrophone::Open(settings->MicrophoneFile);
        if (mic.IsError()) {
            std::fprintf(stderr, "skelvora: setting audio.microphone_file: %s\n",
                         mic.GetError().Message.c_str());
            return 2;
        }
        engine.Audio().UseMicrophone(std::move(mic).Value());
    }
    skv::RegisterGameComponents(engine.Registry(), &game);
    game.InstallInto(engine.GetServices());
    if (game.GameLink.Problem)
        SKV_LOG_WARN("the game server link cannot log in: {}", game.GameLink.Problem->Message);
    auto mapServices = skv::InstallMapServices(engine, *settings);
    if (mapServices.IsError()) {
        std::fprintf(stderr, "skelvora: %s\n", mapServices.GetError().Message.c_str());
        return 2;
    }
    // The mouse and the arrow keys stand in for the phone's gyroscope.
    if (window) window->DriveGyroscope(&engine.GetServices());
    if (auto loaded = engine.Scenes().LoadNow(sceneName); loaded.IsError()) {
        std::fprintf(stderr, "skelvora: cannot load the scene: %s\n",
                     loaded.GetError().Message.c_str());
        return 2;
    }
    SKV_LOG_INFO("skelvora {} running {} ({} frame time {:.4f} s), data in {}, assets in {}",
                 SKV_VERSION, window ? "in a window" : "headless",
                 fast ? "virtual clock," : "real time,", frameTime, settings->DataDir.string(),
                 assetsDir);

    std::optional<skv::ScriptRunner> script;
    if (!commands.empty()) script.emplace(engine, std::move(commands), scriptFile);
    if (script && window)
        script->SetScreenshotHook([&](const std::filesystem::path& file) {
            window->Draw(engine.Scenes().Current(), engine.GetServices().Frame.SinceStart);
            return window->SaveScreenshot(file);
        });

    auto& services = engine.GetServices();
    using SteadyClock = std::chrono::steady_clock;
    auto next = SteadyClock::now();
    auto last = next;
    long frames = 0;
    int exitCode = 0;
    while (!services.QuitRequested) {
        if (window) {
            const skv::WindowEvents events = window->Pump(engine.GetInput());
            if (events.Quit) break;
            if (events.Paused) engine.SetApplicationPaused(*events.Paused);
        }
        if (script) {
            script->BeforeFrame();
            if (script->Finished()) {
                exitCode = script->ExitCode();
                break;
            }
        }
        // Windowed real-time frames last as long as they take (within
        // reason); headless and --fast frames have the fixed frame time.
        float dt = static_cast<float>(frameTime);
        const auto now = SteadyClock::now();
        if (window && !fast)
            dt = std::clamp(std::chrono::duration<float>(now - last).count(), 0.0f, 0.1f);
        last = now;
        if (auto frame = engine.Frame(dt); frame.IsError()) {
            std::fprintf(stderr, "skelvora: %s\n", frame.GetError().Message.c_str());
            return 2;
        }
        if (window) {
            // An unchanged screen is neither drawn nor shown again; a
            // screenshot needs this frame in the back buffer.
            const bool screenshot =
                engine.GetInput().KeyPressedThisFrame(skv::Key::F12) || engine.Capture().Pending();
            bool drew = true;
            if (screenshot)
                window->Draw(engine.Scenes().Current(), engine.GetServices().Frame.SinceStart);
            else
                drew = window->DrawIfChanged(engine.Scenes().Current(),
                                             engine.GetServices().Frame.SinceStart);
            engine.Capture().Fulfil([&] { return window->ReadScreen(); });
            if (engine.GetInput().KeyPressedThisFrame(skv::Key::F12)) {
                const auto file =
                    skv::NextScreenshotFile(skv::ScreenshotFolder(settings->CacheDir));
                if (auto saved = window->SaveScreenshot(file); saved.IsError())
                    SKV_LOG_WARN("screenshot not saved: {}", saved.GetError().Message);
                else
                    SKV_LOG_INFO("screenshot saved to {}", file.string());
            }
            if (drew) window->Present();
        }
        if (maxFrames > 0 && ++frames >= maxFrames) break;
        // --fast skips idle time, not the network's: while a request is out
        // the frames keep their real pace.
        if (fast && !services.AnyIoInFlight()) continue;
        // The frame cap: the game's target frame rate in a window (vsync may
        // already hold it there), the frame time headless.
        const int rate = services.Frame.TargetFrameRate;
        const double period = window ? (rate > 0 ? 1.0 / rate : 0.0) : frameTime;
        next += std::chrono::duration_cast<SteadyClock::duration>(
            std::chrono::duration<double>(period));
        const auto after = SteadyClock::now();
        if (next < after - std::chrono::milliseconds(100))
            next = after; // fell behind: do not race to catch up
        std::this_thread::sleep_until(next);
    }
    if (services.QuitRequested) exitCode = services.ExitCode;
    // However the run ends (a quit, the window closed, the script's end), the
    // game saves what a restart needs: the exit date, the profile, the play
    // time and the sound setting.
    engine.ApplicationQuit();
    if (printTree) std::fputs(skv::DescribeVisibleTree(engine).c_str(), stdout);
    SKV_LOG_INFO("skelvora stopped after {} frames", services.Frame.FrameCount);
    return exitCode;
}
