// Assertion reporting and the main-thread identity.
#include "engine/base/assert.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace skv::detail {

namespace {
// Reports failed assertions on stderr before aborting, and remembers which thread counts as main:
// the one that initialised this variable, until MarkMainThread replaces it with the thread that
// calls it.
std::atomic<std::thread::id> gMainThread{std::this_thread::get_id()};
}

void AssertFailed(const char* expr, const char* message, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: assertion `%s` failed: %s\n", file, line, expr, message);
    std::abort();
}

bool IsMainThread() { return gMainThread.load() == std::this_thread::get_id(); }

void MarkMainThread() { gMainThread.store(std::this_thread::get_id()); }

} // namespace skv::detail
