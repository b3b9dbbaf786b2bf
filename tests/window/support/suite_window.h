// One offscreen window and the shipped art, opened once for a test suite (a
// window is slow to open) and closed after its last test.
#pragma once

#include "engine/resources/resources.h"
#include "window/window.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace skv::testing {

// For SetUpTestSuite: a failure leaves `window` null, which each test's
// SetUp checks.
inline void OpenSuiteWindow(Resources*& assets, Window*& window) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    assets = new Resources(SKV_ASSETS_DIR);
    auto w = Window::Open({.VSync = false}, *assets);
    ASSERT_FALSE(w.IsError()) << w.GetError().Message;
    window = w.Value().release();
}

// For TearDownTestSuite.
inline void CloseSuiteWindow(Resources*& assets, Window*& window) {
    delete window;
    delete assets;
    window = nullptr;
    assets = nullptr;
}

} // namespace skv::testing
