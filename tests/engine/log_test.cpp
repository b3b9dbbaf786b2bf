// The log file: dated lines, and rotation by size so a long session never
// fills the disk.
#include "engine/base/log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>

namespace skv {
namespace {

namespace fs = std::filesystem;

// Gives each test a directory of its own with a random name, so runs side by side do not share
// files.
class LogFile : public testing::Test {
protected:
    void SetUp() override {
        dir_ =
            fs::temp_directory_path() / ("skv-log-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The logger is shared by the whole process, so it is set up again without a file before
        // the directory goes. Later tests then do not log into a deleted path.
        log::Init({.ConsoleLevel = spdlog::level::warn, .Capture = true});
        fs::remove_all(dir_);
    }
    fs::path dir_;
};

TEST_F(LogFile, LinesCarryTheDateAndTime) {
    // ConsoleLevel quiets the console alone; the file still receives info and debug lines.
    log::Init({.ConsoleLevel = spdlog::level::off, .File = dir_ / "skelvora.log"});
    SKV_LOG_INFO("the radar is on");
    SKV_LOG_DEBUG("a debug line reaches the file");
    // The lines may still sit in a buffer, so they are flushed before the file is read.
    log::Get().flush();
    std::ifstream in(dir_ / "skelvora.log");
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    // regex_match has to cover the whole line, so nothing may stand before the date or after the
    // message.
    const std::regex dated(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} info the radar is on$)");
    EXPECT_TRUE(std::regex_match(first, dated)) << first;
    EXPECT_NE(second.find("debug a debug line reaches the file"), std::string::npos) << second;
}

TEST_F(LogFile, AFullFileRotatesAndOnlyTheNewestAreKept) {
    const fs::path file = dir_ / "skelvora.log";
    // 200 lines of more than 200 bytes are over 40000 bytes, while the current file and two old
    // ones hold at most 3 * 4096 = 12288. So the log rotates often enough to drop old files.
    log::Init(
        {.ConsoleLevel = spdlog::level::off, .File = file, .MaxFileBytes = 4096, .MaxOldFiles = 2});
    const std::string padding(200, 'x');
    for (int i = 0; i < 200; ++i) SKV_LOG_INFO("line {} {}", i, padding);
    log::Get().flush();
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(fs::exists(dir_ / "skelvora.1.log"));
    EXPECT_TRUE(fs::exists(dir_ / "skelvora.2.log"));
    EXPECT_FALSE(fs::exists(dir_ / "skelvora.3.log")) << "older files are dropped";
    for (const auto& f : {file, dir_ / "skelvora.1.log", dir_ / "skelvora.2.log"})
        EXPECT_LE(fs::file_size(f), 4096u) << f;
    // The newest lines are in the current file.
    std::ifstream in(file);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find("line 199 "), std::string::npos);
}

} // namespace
} // namespace skv
