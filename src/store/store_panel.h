// The store panel, its tabs and item cards, the coin counter effect and the
// coin animation's scene hook. The panel owns the shared store state; cards and
// tabs below it reach it through FindStorePanel.
#pragma once

#include "engine/scene/component.h"
#include "engine/scene/scene_refs.h"
#include "store/store_state.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace skv {

class Connection;
class GameObject;
class Text;

class StorePanel final : public Component {
public:
    SKV_COMPONENT(StorePanel)
    void OnEnable() override;
    OperationTable Operations() const override; // Buy, Open

    SceneRefs Refs{"ScrollContent", "BuyBaitButton", "txtCoins",      "PurcahseMessage", "MsgDB",
                   "ButtonBuy",     "txtPriceTag",   "txtTotalItems", "MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
    std::shared_ptr<StoreState> State = std::make_shared<StoreState>();

    Connection* Controller() const;

    // Opening the panel: the cards go, the list is reset, the bait tab loads.
    void Open();
    void Reset();
    void DestroyCards();
    void SetTotalItems(int total);
    void SetGamerCoinsViaUnitSale(std::int64_t coins);
    void NoSufficientCoins();

    // Takes `coins` from the coins left; false (and the message) when they
    // would go below zero.
    bool TakeCoins(std::int64_t coins);
    void GiveCoins(std::int64_t coins) {
        SetGamerCoinsViaUnitSale(State->GamerCoinsViaUnitSale() + coins);
    }

    // New items as the store makes them (before the backend has seen them).
    Bait NewBait(int range, int duration, bool selective);
    Booster NewBooster(int range, int duration);
    Bottle NewBottle();

    void Buy();
    int Purchases = 0; // purchases handed to the backend (observation)

private:
    std::int32_t NewItemId();
};

// The store panel above `object`, or null.
StorePanel* FindStorePanel(GameObject& object);

// A card's common fields: the count shown in its child "NoItems".
class UnitSaleCard : public Component {
public:
    int Counter = 0;
    std::int32_t Price = 0;
    // The click sound and the message box.
    SceneRefs Refs{"system_click", "MsgDB"};
    const SceneRefs* References() const override { return &Refs; }

    void ShowCounter();
    void PlayClick();

protected:
    StorePanel* Panel() { return FindStorePanel(Owner()); }
};

class BaitUnitSale final : public UnitSaleCard {
public:
    SKV_COMPONENT(BaitUnitSale)
    OperationTable Operations() const override; // AddItem, RemoveItem
    int Range = 0;
    int Duration = 0;
    bool BaitSelective = false;
    void AddItem();
    void RemoveItem();
};

class BoosterUnitSale final : public UnitSaleCard {
public:
    SKV_COMPONENT(BoosterUnitSale)
    OperationTable Operations() const override; // AddItem, RemoveItem
    int Range = 0;
    int Duration = 0;
    void AddItem();
    void RemoveItem();
};

class BottleUnitSale final : public UnitSaleCard {
public:
    SKV_COMPONENT(BottleUnitSale)
    OperationTable Operations() const override; // AddItem, RemoveItem
    int XItems = 1;                             // bottles per click
    void AddItem();
    void RemoveItem();
};

// A card's plus or minus button: calls AddItem or RemoveItem (its
// "operation") on the card it sits on, whichever copy that is.
class SaleButton final : public Component {
public:
    SKV_COMPONENT(SaleButton)
    OperationTable Operations() const override; // Press
    std::string Operation = "AddItem";
    void Press();
};

// A tab button: its cards (templates, in order) go into ScrollContent.
class StoreTab : public Component {
public:
    SceneRefs Refs{"ScrollContent"};
    const SceneRefs* References() const override { return &Refs; }
    std::vector<std::string> Templates;

protected:
    // Reset, the old cards gone; then `Templates` copied in order.
    void Load();
    void Clear();
    GameObject* Content();
};

class ButtonBuyBait final : public StoreTab {
public:
    SKV_COMPONENT(ButtonBuyBait)
    OperationTable Operations() const override; // LoadBaits
    void LoadBaits() { Load(); }
};

class ButtonBuyBooster final : public StoreTab {
public:
    SKV_COMPONENT(ButtonBuyBooster)
    OperationTable Operations() const override; // LoadBoosters
    void LoadBoosters() { Load(); }
};

// One card per offer: its label shows Price[i] and XX[i]; each click adds
// Xitems[i] bottles at XItemsPrice[i] coins each.
class ButtonBuyBottle final : public StoreTab {
public:
    SKV_COMPONENT(ButtonBuyBottle)
    OperationTable Operations() const override; // LoadBottles
    int NoOfUnitsToSell = 0;
    std::vector<int> Price, Xitems, XItemsPrice;
    std::vector<std::string> XX;
    void LoadBottles();
};

// The counter effect on a coin-count text: the shown number climbs in
// growing steps while the coin image spins.
class CoinsEffect final : public Component {
public:
    SKV_COMPONENT(CoinsEffect)
    void Update(float dt) override;
    OperationTable Operations() const override; // Enable
    SceneRefs Refs{"Coin"};                     // the spinning coin image
    const SceneRefs* References() const override { return &Refs; }
    void Enable();
    bool Running() const { return running_; }

private:
    bool running_ = false;
    std::int64_t shown_ = 0;
    int step_ = 0;
    float sinceStep_ = 0.0f, sinceSpin_ = 0.0f;
};

// The scene's way to celebrate a gain: queues the coin animation, when
// called or (with "playOnEnable") whenever its object comes on screen, as a
// purchase's confirmation does.
class PlayCoinAnimation final : public Component {
public:
    SKV_COMPONENT(PlayCoinAnimation)
    OperationTable Operations() const override; // PlayAnimation
    void OnEnable() override;
    SceneRefs Refs{"MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
    bool PlayOnEnable = false;
    void PlayAnimation();
};

// The look of a coin animation copy: its child images fly from `From` to
// `To` (canvas anchors, 0..1, y down) one after another, spinning and
// fading at the end, as the Animator on the same object runs its state
// "Coin" from 0 to 1.
class CoinShower final : public Component {
public:
    SKV_COMPONENT(CoinShower)
    void Update(float dt) override;
    glm::vec2 From{0.5f, 0.62f};
    glm::vec2 To{0.86f, 0.04f};
    float Size = 44.0f;   // canvas units
    float Spread = 0.18f; // start points across the screen's width
    float Lag = 0.12f;    // of the animation between one coin and the next
    float Spins = 3.0f;   // turns on the way
    // Lays the coins out for a normalised time (also what Update uses).
    void Pose(float t);
};

} // namespace skv
