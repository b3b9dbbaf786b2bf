// The id generators: every id is a product of draws from the stated ranges,
// with 32-bit wrap-around (so some are negative).
#include "model/id_generator.h"

#include <gtest/gtest.h>

#include <charconv>

namespace skv {
namespace {

// Whether v = a*b*c*3 for a in [100000, 1000000), b in [100, 200), c in [2, 9).
bool IsIntIdProduct(std::uint64_t v) {
    if (v % 3) return false;
    const std::uint64_t abc = v / 3;
    for (std::uint64_t c = 2; c < 9; ++c)
        for (std::uint64_t b = 100; b < 200; ++b)
            if (abc % (b * c) == 0) {
                const std::uint64_t a = abc / (b * c);
                if (a >= 100000 && a < 1000000) return true;
            }
    return false;
}

TEST(IdGeneratorTest, IntIdsAreWrappedProductsOfTheRanges) {
    IdGenerator ids(12345);
    int negatives = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::int32_t id = ids.GenerateNewRandomIdInt();
        const auto low = static_cast<std::uint64_t>(static_cast<std::uint32_t>(id));
        // The true product is below 2^33, so it is the low word or one wrap more.
        EXPECT_TRUE(IsIntIdProduct(low) || IsIntIdProduct(low + (1ull << 32))) << id;
        if (id < 0) ++negatives;
    }
    EXPECT_GT(negatives, 0);
    const std::string baitName = "bait_ghosty_" + std::to_string(std::int32_t{-5});
    EXPECT_EQ(baitName, "bait_ghosty_-5");
}

TEST(IdGeneratorTest, OrderIdsAreClockSumThenShiftedProduct) {
    IdGenerator ids(7);
    int negatives = 0;
    for (int i = 0; i < 3000; ++i) {
        const std::string id = ids.GenerateNewRandomId(23, 59, 58, 999);
        ASSERT_EQ(id.rfind("1139", 0), 0u) << id;
        std::int32_t p = 0;
        const std::string_view rest = std::string_view(id).substr(4);
        auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), p);
        ASSERT_EQ(ec, std::errc()) << id;
        ASSERT_EQ(ptr, rest.data() + rest.size()) << id;
        if (p < 0) ++negatives;
        // a*b < 2^31, so the shifted value is exactly 2ab modulo 2^32.
        const std::uint64_t ab = static_cast<std::uint32_t>(p) / 2u;
        ASSERT_EQ(static_cast<std::uint32_t>(p) % 2u, 0u);
        bool found = false;
        for (std::uint64_t b = 100; b < 200 && !found; ++b)
            found = ab % b == 0 && ab / b >= 100000 && ab / b < 10000000;
        EXPECT_TRUE(found) << id;
    }
    EXPECT_GT(negatives, 0);
    EXPECT_EQ(ids.GenerateNewRandomId(0, 0, 0, 0).substr(0, 1), "0");
    EXPECT_FALSE(ids.GenerateNewRandomId().empty());
}

TEST(IdGeneratorTest, OneSeedGivesOneSequence) {
    IdGenerator first(99), second(99), other(100);
    std::vector<std::int32_t> a, b, c;
    for (int i = 0; i < 20; ++i) {
        a.push_back(first.GenerateNewRandomIdInt());
        b.push_back(second.GenerateNewRandomIdInt());
        c.push_back(other.GenerateNewRandomIdInt());
    }
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    // Both generators share the one engine.
    EXPECT_EQ(first.GenerateNewRandomId(1, 1, 1, 1), second.GenerateNewRandomId(1, 1, 1, 1));
}

} // namespace
} // namespace skv
