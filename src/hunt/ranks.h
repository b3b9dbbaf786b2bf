// The 31 rank levels: which rank follows which, the promotion's coin reward,
// and what a captured ghost's weight does to the rank and the collected
// weight.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skv {

inline constexpr int kTopRank = 31;

struct RankPromotion {
    std::string Next;        // "Level2" ... "Level31"
    std::int32_t Reward = 0; // coins
};

// The rank after `levelX` and its reward; none for "Level31" or any text that
// is not "Level1" ... "Level30".
std::optional<RankPromotion> NextRankOf(std::string_view levelX);

struct WeightOutcome {
    std::string LevelX;
    std::int32_t CollectedWeights = 0;
    std::optional<std::int32_t> PromotionReward; // set when promoted
};

// Adds a captured ghost's weight. Reaching the threshold promotes by one rank
// and carries the excess over; a rank with no next one changes nothing.
WeightOutcome AddCapturedWeight(std::string_view levelX, std::int32_t collected,
                                std::int32_t threshold, std::int32_t ghostWeight);

// The threshold after the backend's answer: an answer of 0 or less keeps the
// previous one.
inline std::int32_t ThresholdAfterAnswer(std::int32_t previous, std::int32_t answered) {
    return answered > 0 ? answered : previous;
}

} // namespace skv
