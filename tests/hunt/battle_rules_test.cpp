// The battle's and the reward's tables: ranks and promotion rewards, the
// weight rule, the plan lengths and the late start, package names and
// addresses, the energy bar and the camera's pitch window.
#include "engine/scene/transform.h"
#include "hunt/battle_components.h"
#include "hunt/battle_rules.h"
#include "hunt/ranks.h"

#include <gtest/gtest.h>

namespace skv {
namespace {

// In the rows given, the reward is 1000 times the new rank's number up to Level27, so Level25 to
// Level26 pays 26000. From Level28 on, each rank adds 2000 instead: 29000, 31000, 33000, 35000.
// Rank names must match exactly, so a leading zero, a lower-case letter or a trailing character
// yields no promotion.
TEST(Ranks, TheTablePromotesByOneRankWithItsReward) {
    struct Case {
        const char* From;
        const char* Next; // null: no promotion
        std::int32_t Reward;
    } cases[] = {
        {"Level1", "Level2", 2000},    {"Level2", "Level3", 3000},    {"Level25", "Level26", 26000},
        {"Level26", "Level27", 27000}, {"Level27", "Level28", 29000}, {"Level28", "Level29", 31000},
        {"Level29", "Level30", 33000}, {"Level30", "Level31", 35000}, {"Level31", nullptr, 0},
        {"Level0", nullptr, 0},        {"Level32", nullptr, 0},       {"Level03", nullptr, 0},
        {"level3", nullptr, 0},        {"Level", nullptr, 0},         {"", nullptr, 0},
        {"Level3x", nullptr, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.From);
        const auto next = NextRankOf(k.From);
        // An assertion rather than an expectation, because the optional is dereferenced below; a
        // mismatch ends the whole test and the later rows don't run.
        ASSERT_EQ(next.has_value(), k.Next != nullptr);
        if (!next) continue;
        EXPECT_EQ(next->Next, k.Next);
        EXPECT_EQ(next->Reward, k.Reward);
    }
}

// A promotion subtracts the threshold from the sum: 900 + 250 = 1150 leaves 150 at Level4. In the
// saturating row 2147483000 + 1000 is held at 2147483647, which equals the threshold and leaves 0;
// a wider sum without the clamp would leave 353.
TEST(Ranks, CapturedWeightCarriesTheExcessOverAPromotion) {
    struct Case {
        const char* Name;
        const char* Level;
        std::int32_t Collected, Threshold, Weight;
        const char* NewLevel;
        std::int32_t NewCollected;
        // Empty when no promotion took place, which keeps that case distinct from a reward of 0.
        std::optional<std::int32_t> Reward;
    } cases[] = {
        {"900 of 1000 and 250 more", "Level3", 900, 1000, 250, "Level4", 150, 4000},
        {"exactly the threshold", "Level3", 900, 1000, 100, "Level4", 0, 4000},
        {"one short", "Level3", 900, 1000, 99, "Level3", 999, std::nullopt},
        {"the top rank gains nothing", "Level31", 500, 1000, 250, "Level31", 500, std::nullopt},
        {"an unknown rank gains nothing", "Captain", 10, 1000, 250, "Captain", 10, std::nullopt},
        {"weights past 32 bits saturate", "Level1", 2147483000, 2147483647, 1000, "Level2", 0,
         2000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Name);
        const WeightOutcome out = AddCapturedWeight(k.Level, k.Collected, k.Threshold, k.Weight);
        EXPECT_EQ(out.LevelX, k.NewLevel);
        EXPECT_EQ(out.CollectedWeights, k.NewCollected);
        EXPECT_EQ(out.PromotionReward, k.Reward);
    }
}

TEST(Ranks, AThresholdAnswerOfZeroOrLessKeepsThePreviousOne) {
    EXPECT_EQ(ThresholdAfterAnswer(1000, 1500), 1500);
    EXPECT_EQ(ThresholdAfterAnswer(1000, 0), 1000);
    EXPECT_EQ(ThresholdAfterAnswer(1000, -7), 1000);
}

TEST(BattleRules, PlanLengthsFollowTheLevelTable) {
    for (int level = 1; level <= 8; ++level) {
        SCOPED_TRACE(level);
        EXPECT_FLOAT_EQ(PlanLengthForLevel(std::to_string(level)),
                        2050.0f / (65.0f + 2.0f * level));
    }
    // Literal results for both ends of the table, 2050 / 67 and 2050 / 81, so they hold
    // independently of the formula repeated in the loop.
    EXPECT_FLOAT_EQ(PlanLengthForLevel("1"), 30.597013f);
    EXPECT_FLOAT_EQ(PlanLengthForLevel("8"), 25.308641f);
    // Anything outside "1" to "8" falls back to 34; "10" must not be read as level 1 by its first
    // digit.
    for (const char* other : {"0", "9", "", "10", "x"}) EXPECT_EQ(PlanLengthForLevel(other), 34.0f);
}

TEST(BattleRules, ALateComerJoinsAheadOfTheTimeGoneOrIsTooLate) {
    const float level1 = PlanLengthForLevel("1");
    // 20 s of 30.597013 s: 0.654, started at 0.654 + 0.04.
    const LateStart at20 = JoinLate(20.0, level1, true);
    ASSERT_FALSE(at20.TooLate);
    EXPECT_NEAR(at20.NormalizedTime, 0.694, 0.0005);
    EXPECT_NEAR(JoinLate(20.0, level1, false).NormalizedTime, 0.694, 0.0005);
    // 26.1 s (0.853): too late for both.
    EXPECT_TRUE(JoinLate(26.1, level1, true).TooLate);
    EXPECT_TRUE(JoinLate(26.1, level1, false).TooLate);
    // A ratio of exactly 0.85: the fighter only.
    EXPECT_TRUE(JoinLate(17.0, 20.0f, true).TooLate);
    // The limit is inclusive when the third argument is true and exclusive when it is false. 17 /
    // 20 lands right on it, so mixing float and double values of 0.85 in the comparison could flip
    // one of these results.
    EXPECT_FALSE(JoinLate(17.0, 20.0f, false).TooLate);
}

TEST(BattleRules, PackageNamesAndAddresses) {
    // Only the text before the first underscore survives; it is lower-cased, its spaces become
    // underscores, and the lower-cased second argument is appended.
    EXPECT_EQ(PackageName("the housekeeper_0_120_N1_1_10", "BGR_Mirror"),
              "the_housekeeper_bgr_mirror");
    EXPECT_EQ(PackageName("Momo_1_40_N1_1_120", "RBG"), "momo_rbg");
    // The base's trailing slash is not doubled, and the query is appended verbatim: escaping it
    // again would turn %2B into %252B.
    EXPECT_EQ(PackageUrl("https://h:1/skelvora-android/", "the_housekeeper_bgr", "?sv=1&sig=a%2B"),
              "https://h:1/skelvora-android/the_housekeeper_bgr?sv=1&sig=a%2B");
    // The name comes from the server: it never changes the address's path or query.
    EXPECT_EQ(PackageUrl("https://h/skelvora-android", "a/../b?x#y", "?q"),
              "https://h/skelvora-android/a%2F..%2Fb%3Fx%23y?q");
}

TEST(GyroRules, TheEnergyBarStepsDownAndFollowsTheServer) {
    Gyro gyro;
    gyro.SetScaleAndEnergyBar(10.0f);
    EXPECT_EQ(gyro.GhostE, 10);
    for (int i = 0; i < 3; ++i) gyro.AdjustRedBar(0.0f);
    EXPECT_NEAR(gyro.scale, 0.7f, 1e-5f);
    // A positive value sets the bar to its share of the full energy, 4 / 10 = 0.4, whatever the
    // earlier steps left; zero took off a tenth per call above.
    gyro.AdjustRedBar(4.0f);
    EXPECT_NEAR(gyro.scale, 0.4f, 1e-5f);
    // Not clamped.
    for (int i = 0; i < 5; ++i) gyro.AdjustRedBar(-1.0f);
    EXPECT_NEAR(gyro.scale, -0.1f, 1e-5f);
}

// At most 5 degrees or at least 350: from 10 one way to 5 the other.
TEST(GyroRules, ThePitchWindowRunsFrom350To5Degrees) {
    struct Case {
        float Pitch;
        bool Level;
    } cases[] = {{0, true},   {5, true},    {-5, true}, {-9.9f, true},
                 {20, false}, {-20, false}, {6, false}, {-11, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.Pitch);
        // The second angle of 35 keeps the rotation from being a pure pitch, so the pitch has to
        // be recovered from a combined one.
        const float x = Gyro::PitchDegrees(EulerDegrees(k.Pitch, 35.0f, 0.0f));
        // The range matters to the window check below: an unwrapped -20 would pass as at most 5,
        // while wrapped it is 340 and falls outside.
        EXPECT_GE(x, 0.0f);
        EXPECT_LT(x, 360.0f);
        // The window straddles zero, hence the "or": -9.9 reads as 350.1 and is level, -11 reads
        // as 349 and is not. The small slack absorbs rounding for the row at exactly 5.
        EXPECT_EQ(x <= 5.0f + 1e-3f || x >= 350.0f - 1e-3f, k.Level) << x;
    }
}

} // namespace
} // namespace skv
