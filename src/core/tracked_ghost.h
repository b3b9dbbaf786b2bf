// The ghost the player tracks: one record owned by the controller, filled when
// tracking starts and cleared when it stops; the battle works on it.
#pragma once

#include <cstdint>
#include <string>

namespace skv {

struct TrackedGhost {
    std::string GhostId; // empty when nothing is tracked
    std::int32_t GhostWeight = 0;
    std::string Difficulty; // "N1" ... "VD2", or "NORMAL"
    std::string GhostLevel; // "1" ... "8"
    std::int32_t GhostPower = 0;
    std::int32_t RewardCoins = 0;
    std::int32_t GhostPowerDuringBattleScene = 0;
    std::string AnimationPlan; // empty until the server chose one
    double GhostDistanceFromGamer = 0.0;
    // Whether this player saw it first lives in BattleState::FirstGamerHasVisual:
    // the session thread writes it, and Clear never touched it.

    void Clear() {
        GhostId.clear();
        GhostWeight = 0;
        Difficulty.clear();
        GhostLevel.clear();
        GhostPower = 0;
        RewardCoins = 0;
        GhostPowerDuringBattleScene = 0;
        AnimationPlan.clear();
        GhostDistanceFromGamer = 0.0;
    }
};

} // namespace skv
