// Test entry point: logs go to the capture buffer so tests can read them.
#include "engine/base/log.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    skv::log::Init({.ConsoleLevel = spdlog::level::warn, .Capture = true});
    return RUN_ALL_TESTS();
}
