// Assertions for programmer errors: they print where and why, then abort.
#pragma once

namespace skv::detail {
[[noreturn]] void AssertFailed(const char* expr, const char* message, const char* file, int line);
bool IsMainThread();
void MarkMainThread();
} // namespace skv::detail

#define SKV_ASSERT(cond, message)                                                                  \
    do {                                                                                           \
        if (!(cond)) ::skv::detail::AssertFailed(#cond, message, __FILE__, __LINE__);              \
    } while (false)

// Scene objects belong to the main thread; debug builds check every touch.
#ifndef NDEBUG
#define SKV_ASSERT_MAIN_THREAD()                                                                   \
    SKV_ASSERT(::skv::detail::IsMainThread(), "scene touched off the main thread")
#else
#define SKV_ASSERT_MAIN_THREAD() ((void)0)
#endif
