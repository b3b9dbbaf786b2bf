// The debug log: one spdlog logger writing to the console and to a file in the
// data dir, dated lines, the file rotated by size (skelvora.log, then
// skelvora.1.log, ...). Tests read back what was logged through the capture
// buffer.
#pragma once

#include <spdlog/spdlog.h>

#include <filesystem>
#include <string>
#include <vector>

namespace skv::log {

struct Options {
    spdlog::level::level_enum ConsoleLevel = spdlog::level::info;
    std::filesystem::path File; // empty: no log file
    // When the file reaches MaxFileBytes it becomes <stem>.1<ext> (older ones
    // move up) and a new one starts; MaxOldFiles are kept.
    size_t MaxFileBytes = 5u << 20;
    size_t MaxOldFiles = 3;
    bool Capture = false; // keep lines in memory for tests
};

// The line prefix: local date and time to the millisecond, then the level.
inline constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e %^%l%$ %v";

// Replaces the logger's sinks. Safe to call again (tests do).
void Init(const Options& options);

// The process logger; exists (console only) even before Init.
spdlog::logger& Get();

// Lines logged since capture was switched on or last cleared (without the
// pattern prefix). Empty when capture is off.
std::vector<std::string> Captured();
void ClearCaptured();
bool CapturedContains(const std::string& needle);

} // namespace skv::log

#define SKV_LOG_TRACE(...) ::skv::log::Get().trace(__VA_ARGS__)
#define SKV_LOG_DEBUG(...) ::skv::log::Get().debug(__VA_ARGS__)
#define SKV_LOG_INFO(...) ::skv::log::Get().info(__VA_ARGS__)
#define SKV_LOG_WARN(...) ::skv::log::Get().warn(__VA_ARGS__)
#define SKV_LOG_ERROR(...) ::skv::log::Get().error(__VA_ARGS__)
