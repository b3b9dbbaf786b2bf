// Real and virtual clocks.
#include "engine/time/clock.h"

namespace skv {

namespace {

// Supplies two sources of time behind the Clock interface. The real one asks the system on each
// call; the virtual one derives both its UTC time and its monotonic seconds from the sum of
// Advance calls, so the two move together.
class RealClock final : public Clock {
public:
    SystemTime UtcNow() const override {
        return std::chrono::time_point_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now());
    }
    double Monotonic() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(SystemTime start) : start_(start) {}
    SystemTime UtcNow() const override {
        // Truncates only the total, so fractions of a millisecond are not lost between frames: two
        // steps of 0.0166 s give 16 ms and then 33 ms, not 32.
        return start_ + std::chrono::milliseconds(static_cast<int64_t>(elapsed_ * 1000.0));
    }
    double Monotonic() const override { return elapsed_; }
    void Advance(double seconds) override { elapsed_ += seconds; }

private:
    SystemTime start_;
    double elapsed_ = 0.0;
};

} // namespace

std::unique_ptr<Clock> MakeRealClock() { return std::make_unique<RealClock>(); }

std::unique_ptr<Clock> MakeVirtualClock(SystemTime start) {
    return std::make_unique<VirtualClock>(start);
}

} // namespace skv
