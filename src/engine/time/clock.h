// Frame timing and "now". The real clock reads the system; the virtual clock
// advances only when the frame loop steps it, so tests are repeatable.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace skv {

using SystemTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

class Clock {
public:
    virtual ~Clock() = default;
    // UTC now, truncated to milliseconds.
    virtual SystemTime UtcNow() const = 0;
    // Seconds on a monotonic scale, for frame pacing.
    virtual double Monotonic() const = 0;
    // Called once per frame by the loop with the frame's duration.
    virtual void Advance(double /*seconds*/) {}
};

std::unique_ptr<Clock> MakeRealClock();
// Starts at `start` and moves only by Advance.
std::unique_ptr<Clock> MakeVirtualClock(SystemTime start);

// What components read about the current frame.
struct FrameTime {
    float DeltaTime = 0.0f;
    uint64_t FrameCount = 0;
    int TargetFrameRate = 60;
    double SinceStart = 0.0;
};

} // namespace skv
