// Connection: filling the inventory grids from the profile. Baits, boosters
// and bottles are all the hunt's, so the grids fill here.
#include "core/connection.h"

#include "hunt/bait_support.h"

namespace skv {

void Connection::LoadBaitGrid() { RefreshBaitGrid(*this); }

void Connection::Setup_Baits_Booster_Bottles_CityMap_Panels() {
    LoadBaitGrid();
    LoadBoosterGrid();
    LoadBottleGrid();
    // The city map has nothing to fill: it makes its markers when it opens.
}

} // namespace skv
