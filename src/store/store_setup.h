// The store's components and dispatch rows, for the game's assembly.
#pragma once

#include "engine/scene/scene_refs.h"

#include <span>

namespace skv {
class ComponentRegistry;
class DispatchTable;

// StorePanel, the tabs (ButtonBuyBait, ButtonBuyBooster, ButtonBuyBottle), the
// cards (BaitUnitSale, BoosterUnitSale, BottleUnitSale), CoinsEffect and
// PlayCoinAnimation, the coin packs and videos (ButtonBuyCoins, CoinUnitSale,
// IAPManager, Ads, TalkToAd, FreeCoinFromAds) and the daily bonus (Bonus,
// CollectBonus).
void RegisterStoreComponents(ComponentRegistry& registry);
// The store's action rows. Buying needs none: its answers come back through
// the backend's completions; coin packs and rewarded videos add theirs here.
void AddStoreActions(DispatchTable& table);
// The scene references the store's controller code asks for.
std::span<const SceneRefs::Name> StoreControllerReferences();
} // namespace skv
