// The store's shared state.
#include "store/store_state.h"

namespace skv {

// Empties the three shopping lists with their count, and adds up what their entries cost.
void StoreState::Reset(std::int32_t score) {
    Baits.clear();
    Boosters.clear();
    Bottles.clear();
    TotalItems = 0;
    SetGamerCoinsViaUnitSale(score);
}

std::int64_t StoreState::Cost() const {
    // Summed in 64 bits: two prices of 2,000,000,000 would already overflow 32.
    std::int64_t cost = 0;
    for (const auto& e : Baits) cost += e.Unit.Coin;
    for (const auto& e : Boosters) cost += e.Unit.Coin;
    for (const auto& e : Bottles) cost += e.Unit.Coin;
    return cost;
}

} // namespace skv
