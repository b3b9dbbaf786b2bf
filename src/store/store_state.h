// The store's shared state: the three shopping lists, the number of items on
// them and the coins the player will have left. Each entry remembers the card
// that added it, so a card's minus takes back only its own entries.
#pragma once

#include "model/backend_records.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace skv {

template <typename T> struct ShoppingEntry {
    T Unit;
    const void* Card = nullptr;
};

class StoreState {
public:
    // Last in, first out.
    std::vector<ShoppingEntry<BaitUnitShopping>> Baits;
    std::vector<ShoppingEntry<BoosterUnitShopping>> Boosters;
    std::vector<ShoppingEntry<BottleUnitShopping>> Bottles;
    int TotalItems = 0;

    std::int32_t GamerCoinsViaUnitSale() const {
        std::lock_guard lock(LockCoins);
        return GamerCoins;
    }
    void SetGamerCoinsViaUnitSale(std::int32_t coins) {
        std::lock_guard lock(LockCoins);
        GamerCoins = coins;
    }

    // Empties the lists; the coins left start again at `score`.
    void Reset(std::int32_t score);

    // Removes the most recent entry `card` added; its price, or none.
    template <typename T>
    std::optional<std::int32_t> RemoveLast(std::vector<ShoppingEntry<T>>& list, const void* card) {
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            if (it->Card != card) continue;
            const std::int32_t price = it->Unit.Coin;
            list.erase(std::next(it).base());
            return price;
        }
        return std::nullopt;
    }

    // The coins the lists cost.
    std::int64_t Cost() const;

private:
    mutable std::mutex LockCoins;
    std::int32_t GamerCoins = 0;
};

} // namespace skv
