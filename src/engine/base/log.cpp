// Logger set-up and the in-memory capture sink used by tests.
#include "engine/base/log.h"

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <deque>
#include <mutex>

namespace skv::log {

namespace {

// Builds the process logger and swaps it in atomically, so other threads can keep logging while
// Init replaces it. Get creates a console logger on first use. Init assembles a new logger from
// the console, an optional rotating file and an optional capture sink, then publishes it. The
// capture sink keeps message text in memory, and the Captured functions read it through gCapture,
// which is null while capture is off.
constexpr size_t kMaxCaptured = 20000;

class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> Lines() {
        // base_sink holds this same mutex while it calls sink_it_, so the deque cannot change
        // during the copy.
        std::lock_guard lock(mutex_);
        return {lines_.begin(), lines_.end()};
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.emplace_back(msg.payload.data(), msg.payload.size());
        if (lines_.size() > kMaxCaptured) lines_.pop_front();
    }
    void flush_() override {}

private:
    std::deque<std::string> lines_;
};

std::shared_ptr<CaptureSink> gCapture;

std::shared_ptr<spdlog::logger> MakeDefault() {
    auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    auto logger = std::make_shared<spdlog::logger>("skelvora", console);
    logger->set_pattern(kPattern);
    logger->set_level(spdlog::level::info);
    return logger;
}

std::shared_ptr<spdlog::logger>& Logger() {
    static std::shared_ptr<spdlog::logger> logger = MakeDefault();
    return logger;
}

} // namespace

void Init(const Options& options) {
    std::vector<spdlog::sink_ptr> sinks;
    auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    console->set_level(options.ConsoleLevel);
    sinks.push_back(console);
    if (!options.File.empty()) {
        std::error_code ec;
        // The error code overload does not throw. If the directory is missing afterwards, opening
        // the file fails and the catch below reports it.
        std::filesystem::create_directories(options.File.parent_path(), ec);
        try {
            auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                options.File.string(), std::max<size_t>(options.MaxFileBytes, 1024),
                options.MaxOldFiles);
            file->set_level(spdlog::level::debug);
            sinks.push_back(file);
        } catch (const spdlog::spdlog_ex& e) {
            // The new logger does not exist yet, so the warning goes straight to the console sink
            // and logging goes on without a file.
            console->log(spdlog::details::log_msg(
                "skelvora", spdlog::level::warn, std::string("cannot open log file: ") + e.what()));
        }
    }
    if (options.Capture) {
        // An existing sink is reused, so captured lines survive a second Init with Capture on.
        if (!gCapture) gCapture = std::make_shared<CaptureSink>();
        gCapture->set_level(spdlog::level::trace);
        sinks.push_back(gCapture);
    } else {
        gCapture.reset();
    }
    auto logger = std::make_shared<spdlog::logger>("skelvora", sinks.begin(), sinks.end());
    logger->set_pattern(kPattern);
    // The logger lets everything through and leaves the choice to each sink's own level.
    logger->set_level(spdlog::level::trace);
    logger->flush_on(spdlog::level::info);
    // Old loggers stay alive: another thread may still hold a reference.
    static std::vector<std::shared_ptr<spdlog::logger>> retired;
    retired.push_back(std::atomic_load(&Logger()));
    std::atomic_store(&Logger(), logger);
}

spdlog::logger& Get() { return *std::atomic_load(&Logger()); }

std::vector<std::string> Captured() {
    return gCapture ? gCapture->Lines() : std::vector<std::string>{};
}

void ClearCaptured() {
    if (gCapture) gCapture->Clear();
}

bool CapturedContains(const std::string& needle) {
    for (const auto& line : Captured())
        if (line.find(needle) != std::string::npos) return true;
    return false;
}

} // namespace skv::log
