// The login throttle on a clock the test moves: free failures, waits that
// double up to their cap, forgetting after a quiet while, and owners (a
// trusted address, or the session token) whom strangers' failures never hold back.
#include "world/login_throttle.h"

#include <gtest/gtest.h>

namespace skv::world {
namespace {

using namespace std::chrono_literals;
using Clock = LoginThrottle::Clock;

// The throttle reads the time through a lambda over now_, so a test ages failures by adding to
// now_ and nothing has to sleep. GoogleTest builds a new fixture for each test, so no counts carry
// over from one test to the next.
class LoginThrottleTest : public ::testing::Test {
protected:
    void SetUp() override {
        throttle_.SetClockForTest([this] { return now_; });
    }
    void Fail(int times, const std::string& account, const std::string& address,
              bool trusted = false) {
        for (int i = 0; i < times; ++i) throttle_.Failed(account, address, trusted);
    }
    std::chrono::milliseconds Wait(const std::string& account, const std::string& address,
                                   bool trusted = false) {
        return throttle_.Wait(account, address, trusted);
    }

    // Must stay above throttle_, which is built from it: members are initialised in the order they
    // are declared.
    LoginThrottleSettings settings_{.FreeFailuresPerAccount = 3,
                                    .FreeFailuresPerAddress = 10,
                                    .FirstWait = 1s,
                                    .MaxAccountWait = 30s,
                                    .MaxAddressWait = 300s,
                                    .Forget = std::chrono::minutes(15)};
    LoginThrottle throttle_{settings_};
    Clock::time_point now_ = Clock::time_point() + std::chrono::hours(1);
};

TEST_F(LoginThrottleTest, WaitsDoubleWithEveryFailureUpToTheCap) {
    // Each guess from another address: only the account's count grows.
    const struct {
        // The total so far, not the number to add. The third failure uses up the free ones and
        // costs FirstWait; each later one doubles it. Five failures give 1s * 2 * 2 = 4s, and
        // eight would give 32s, which the cap cuts to 30s.
        int Failures;
        std::chrono::milliseconds Wait;
    } cases[] = {{1, 0ms}, {2, 0ms}, {3, 1s}, {4, 2s}, {5, 4s}, {7, 16s}, {8, 30s}, {40, 30s}};
    // Carried across the cases, so going from 5 to 7 adds two failures.
    int done = 0;
    for (const auto& c : cases) {
        for (; done < c.Failures; ++done)
            throttle_.Failed("ann", "10.0." + std::to_string(done) + ".9", false);
        EXPECT_EQ(Wait("ann", "10.9.9.9"), c.Wait) << c.Failures << " failures";
    }
    now_ += 29s;
    EXPECT_EQ(Wait("ann", "10.9.9.9"), 1s) << "the wait counts from the last failure";
    now_ += 1s;
    EXPECT_EQ(Wait("ann", "10.9.9.9"), 0ms);
}

TEST_F(LoginThrottleTest, TheAccountIsHeldForEveryStrangerButNotForItsOwner) {
    throttle_.Succeeded("ann", "192.168.1.5"); // the owner's own address
    // Six failures are three past the third, so the account's wait is 8s, while each address has
    // just one of its ten free failures used.
    for (int i = 0; i < 6; ++i) throttle_.Failed("ann", "10.0.0." + std::to_string(i), false);
    EXPECT_GT(Wait("ann", "10.0.0.99").count(), 0) << "a new stranger waits for the account";
    EXPECT_EQ(Wait("ann", "192.168.1.5"), 0ms) << "the owner's address does not";
    EXPECT_EQ(Wait("ann", "10.0.0.99", true), 0ms) << "nor does a caller with the token";
    EXPECT_EQ(Wait("bob", "10.0.0.99"), 0ms) << "other accounts are not held";
    EXPECT_LE(Wait("ann", "10.0.0.99"), settings_.MaxAccountWait);
}

TEST_F(LoginThrottleTest, AnOwnersOwnMistakesCountOnlyForItself) {
    throttle_.Succeeded("ann", "192.168.1.5");
    // A known address is counted together with the account as a pair, under the account's limits:
    // the third mistake costs 1s.
    Fail(3, "ann", "192.168.1.5");
    EXPECT_EQ(Wait("ann", "192.168.1.5"), 1s);
    EXPECT_EQ(Wait("ann", "10.0.0.1"), 0ms) << "the account itself was not counted";
    throttle_.Succeeded("ann", "192.168.1.5");
    EXPECT_EQ(Wait("ann", "192.168.1.5"), 0ms) << "a success forgets the pair's failures";
}

TEST_F(LoginThrottleTest, OneAddressGuessingManyAccountsIsHeldItself) {
    // One failure per account stays under the three free ones, but the tenth uses up the address's
    // allowance.
    for (int i = 0; i < 10; ++i) throttle_.Failed("user" + std::to_string(i), "10.9.9.9", false);
    EXPECT_EQ(Wait("fresh", "10.9.9.9"), 1s);
    EXPECT_EQ(Wait("fresh", "10.9.9.8"), 0ms);
    // This makes 30 for the address, 20 doublings past the first wait, far over the 300s cap.
    Fail(20, "user0", "10.9.9.9");
    EXPECT_EQ(Wait("fresh", "10.9.9.9"), settings_.MaxAddressWait);
}

TEST_F(LoginThrottleTest, FailuresAreForgottenAfterAQuietWhile) {
    Fail(8, "ann", "10.0.0.9");
    EXPECT_GT(Wait("ann", "10.0.0.9").count(), 0);
    now_ += std::chrono::minutes(15);
    // The 30s wait would have run out by now anyway. The single failure that follows is the real
    // proof: a ninth remembered one would wait 30s again.
    EXPECT_EQ(Wait("ann", "10.0.0.9"), 0ms);
    Fail(1, "ann", "10.0.0.9");
    EXPECT_EQ(Wait("ann", "10.0.0.9"), 0ms) << "counting starts again from one";
    Fail(2, "ann", "10.0.0.9");
    EXPECT_EQ(Wait("ann", "10.0.0.9"), 1s);
}

TEST_F(LoginThrottleTest, MemoryStaysBounded) {
    // Just MaxEntries is set, so the failures at the end are judged by the default free counts.
    LoginThrottle small({.MaxEntries = 100});
    small.SetClockForTest([this] { return now_; });
    for (int i = 0; i < 10'000; ++i) {
        small.Failed("acct" + std::to_string(i), "10.1." + std::to_string(i % 250) + ".1", false);
        now_ += 1ms;
    }
    EXPECT_LE(small.Remembered(), 100u);
    // What was counted last is still counted.
    for (int i = 0; i < 6; ++i) small.Failed("last", "10.2.0.1", false);
    EXPECT_GT(small.Wait("last", "10.2.0.1", false).count(), 0);
}

} // namespace
} // namespace skv::world
