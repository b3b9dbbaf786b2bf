// The rank table and the weight rule.
#include "hunt/ranks.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace skv {

// Works out promotions from rank names of the form "Level7". NextRankOf reads the number and
// prices the next rank; AddCapturedWeight asks it first and returns rank and weight unchanged when
// there is no next rank.
std::optional<RankPromotion> NextRankOf(std::string_view levelX) {
    constexpr std::string_view kPrefix = "Level";
    if (!levelX.starts_with(kPrefix)) return std::nullopt;
    const std::string_view digits = levelX.substr(kPrefix.size());
    // Refuses "Level07" and "Level100" before any parsing.
    if (digits.empty() || digits.size() > 2 || digits.front() == '0') return std::nullopt;
    int rank = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), rank);
    // from_chars stops at the first character that does not fit, so "Level1x" would pass as 1
    // without the end test.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (rank < 1 || rank >= kTopRank) return std::nullopt;
    // Level26 leads to 27 and 27000 coins, Level27 to 28 and 29000.
    const int next = rank + 1;
    // (N + 1) x 1000 up to rank 27; from there 2000 more per rank.
    const std::int32_t reward = next <= 27 ? next * 1000 : 27000 + (next - 27) * 2000;
    return RankPromotion{"Level" + std::to_string(next), reward};
}

WeightOutcome AddCapturedWeight(std::string_view levelX, std::int32_t collected,
                                std::int32_t threshold, std::int32_t ghostWeight) {
    WeightOutcome out{std::string(levelX), collected, std::nullopt};
    const auto promotion = NextRankOf(levelX);
    if (!promotion) return out;
    // Weights are 32-bit on the wire; a sum past that saturates.
    const std::int64_t a = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(ghostWeight) + collected,
        std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
    // With 900 collected, a threshold of 1000 and a ghost of 2500, the sum is 3400: one promotion,
    // and 2400 carried over.
    if (a >= threshold) {
        out.LevelX = promotion->Next;
        out.CollectedWeights = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(a - threshold, std::numeric_limits<std::int32_t>::min(),
                                     std::numeric_limits<std::int32_t>::max()));
        out.PromotionReward = promotion->Reward;
    } else {
        out.CollectedWeights = static_cast<std::int32_t>(a);
    }
    return out;
}

} // namespace skv
