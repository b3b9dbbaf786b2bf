// Coin packs bought through the platform's store and rewarded videos that pay
// coins: the purchase component (IAPManager), the coin-pack cards and their
// tab, the video component (Ads) and its buttons (TalkToAd, FreeCoinFromAds).
// Both end in the controller's coin gain and a record at the backend.
#pragma once

#include "engine/platform/purchases.h"
#include "engine/platform/rewarded_videos.h"
#include "engine/scene/scene_refs.h"
#include "store/store_panel.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace skv {

class Connection;

// The three packs: product id, coins, card type.
struct CoinPack {
    const char* ProductId;
    std::int32_t Coins;
    const char* CoinsType;
};
inline constexpr CoinPack kCoinPacks[] = {
    {"coins_3k", 3000, "3K"}, {"coins_16k", 16000, "16K"}, {"coins_33k", 33000, "33K"}};
// The pack of a product id or of a card type (exact, case-sensitive); none otherwise.
const CoinPack* PackForProduct(std::string_view productId);
const CoinPack* PackForCardType(std::string_view coinsType);

class IAPManager final : public Component, public PurchaseListener {
public:
    SKV_COMPONENT(IAPManager)
    IAPManager() = default;
    IAPManager(const IAPManager& other) : Component(other), Refs(other.Refs) {}
    void Start() override;
    void Update(float dt) override;
    void OnDestroy() override;
    // BuyCoins3K, BuyCoins16K, BuyCoins33K, BuyProductID.
    OperationTable Operations() const override;

    // The one instance of the scene (a later one replaces an earlier one).
    static IAPManager* instance;

    const std::string Coins3K = "coins_3k";
    const std::string Coins16K = "coins_16k";
    const std::string Coins33K = "coins_33k";

    SceneRefs Refs{"MePlayer", "PurchaseDialog", "PurcahseErrorDialog", "TempWallWhenPurcahse"};
    const SceneRefs* References() const override { return &Refs; }

    void BuyCoins3K() { BuyProductID(Coins3K); }
    void BuyCoins16K() { BuyProductID(Coins16K); }
    void BuyCoins33K() { BuyProductID(Coins33K); }
    void BuyProductID(const std::string& productId);
    bool IsInitialized() const;

    // The store's answers.
    void OnInitialized() override;
    void OnInitializeFailed(InitializationFailureReason reason) override;
    void ProcessPurchase(const std::string& productId) override;
    void OnPurchaseFailed(const std::string& productId, PurchaseFailureReason reason) override;

private:
    std::shared_ptr<PurchaseService> Store() const { return store_.lock(); }
    void AfterAnswer();
    bool initialized_ = false;
    std::weak_ptr<PurchaseService> store_; // the run's store, taken at Start
    // Purchases the store handed over before a player was logged in (a
    // restarted scene): kept pending at the store until they can be paid.
    std::vector<std::string> waiting_;
};

// A coin-pack card: its button buys the pack named by CoinsType.
class CoinUnitSale final : public Component {
public:
    SKV_COMPONENT(CoinUnitSale)
    OperationTable Operations() const override; // BuyCoins
    std::string CoinsType;
    void BuyCoins();
};

class Ads final : public Component, public RewardedVideoListener {
public:
    SKV_COMPONENT(Ads)
    Ads() = default;
    Ads(const Ads& other) : Component(other), Refs(other.Refs), gameId(other.gameId) {}
    void Start() override;
    void OnDestroy() override;

    static constexpr const char* kPlacement = "Ads";
    static constexpr std::int32_t kDefaultReward = 150;

    SceneRefs Refs{"MePlayer", "AdsNotReadyDialog"};
    const SceneRefs* References() const override { return &Refs; }

    std::string gameId;               // from the settings when the scene gives none
    Connection* connection = nullptr; // set by FreeCoinFromAds; else MePlayer
    bool AddShowing = false;
    bool show_dgb = true;
    std::int32_t coins_reward = kDefaultReward;

    void ShowRewardedVideo(bool show_dbg, std::int32_t rewardcoins);

    void OnVideoReady(const std::string& placement) override;
    void OnVideoStarted(const std::string& placement) override;
    void OnVideoFinished(const std::string& placement, ShowResult result) override;
    void OnVideoError(const std::string& message) override;

private:
    Connection* Controller() const;
    std::shared_ptr<RewardedVideoService> Videos() const { return videos_.lock(); }
    void NotReady();
    std::weak_ptr<RewardedVideoService> videos_; // the run's player, taken at Start
};

// A button's way to the videos: the Ads component it holds.
class TalkToAd final : public Component {
public:
    SKV_COMPONENT(TalkToAd)
    OperationTable Operations() const override; // PlayFreeCoin, PlayAdd ("true,300")
    SceneRefs Refs{SceneRefs::Optional("Ads")};
    const SceneRefs* References() const override { return &Refs; }
    // Set by the coin tab for its free-coins card; otherwise the reference.
    Ads* AdsComponent = nullptr;
    Ads* GetAds() const;

    void PlayAdd(bool show_dgb, std::int32_t rewardcoins);
    void PlayFreeCoin() { PlayAdd(true, -1); }
    // "show,coins" from a scene binding.
    void PlayAddText(std::string_view argument);
};

// The main screen's free-coins button (btnWatchAdd), wired to the controller.
class FreeCoinFromAds final : public Component {
public:
    SKV_COMPONENT(FreeCoinFromAds)
    SceneRefs Refs{"btnWatchAdd"};
    const SceneRefs* References() const override { return &Refs; }
    void SetConnectionToWatchBtn(Connection* controller);
};

// The coin tab: the free-coins card (its "Button" given the tab's Ads), then
// the three pack cards.
class ButtonBuyCoins final : public StoreTab {
public:
    SKV_COMPONENT(ButtonBuyCoins)
    ButtonBuyCoins() { Refs = SceneRefs{"ScrollContent", "Ads"}; }
    OperationTable Operations() const override; // LoadCoins
    void LoadCoins();
};

} // namespace skv
