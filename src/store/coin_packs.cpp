// IAPManager, the coin-pack cards and tab, Ads, TalkToAd and FreeCoinFromAds.
#include "store/coin_packs.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "model/backend_records.h"
#include "net/backend_client.h"
#include "ui/dialogs.h"

#include <charconv>
#include <utility>

namespace skv {

// Sells coins for store purchases and gives them for rewarded videos, crediting both to the player
// through Connection. A pack card's tap goes through IAPManager to the store, whose answer comes
// back to ProcessPurchase; that credits the pack and then confirms it, or parks it for Update
// while nobody is logged in. A video request goes from TalkToAd through Ads to the video service,
// and OnVideoFinished pays for it. IAPManager and Ads take their services in Start and hold them
// weakly, so requests made before Start, or after the service is gone, end in an error dialog.
const CoinPack* PackForProduct(std::string_view productId) {
    for (const CoinPack& p : kCoinPacks)
        if (productId == p.ProductId) return &p;
    return nullptr;
}

// The result points into the constexpr table, so it stays valid for the whole run and nobody frees
// it. "16K" gives the 16000-coin entry, while "16k" gives null.
const CoinPack* PackForCardType(std::string_view coinsType) {
    for (const CoinPack& p : kCoinPacks)
        if (coinsType == p.CoinsType) return &p;
    return nullptr;
}

// --- IAPManager ---

IAPManager* IAPManager::instance = nullptr;

// Needs this component's own OnInitialized callback as well as the store's word. Store() locks a
// weak pointer, so a store that has gone away counts as not initialized.
bool IAPManager::IsInitialized() const {
    return initialized_ && Store() && Store()->IsInitialized();
}

// The instance is set before the early returns, so a card's tap still reaches this component when
// there is no store and gets the error dialog instead of silence.
void IAPManager::Start() {
    instance = this;
    if (auto* c = Refs.Component<Connection>(*this, "MePlayer"); c && c->Game)
        store_ = c->Game->Purchases;
    auto store = Store();
    if (!store || IsInitialized()) return;
    std::vector<ProductDefinition> products;
    for (const std::string* id : {&Coins3K, &Coins16K, &Coins33K}) products.push_back({*id, true});
    // The component hands itself over as the listener, which is why OnDestroy has to take it off
    // the store again.
    store->Initialize(std::move(products), this);
}

void IAPManager::OnDestroy() {
    if (auto store = Store()) store->RemoveListener(this);
    // Only the current instance clears the pointer. If a later IAPManager has replaced this one,
    // it must stay reachable when this one goes.
    if (instance == this) instance = nullptr;
}

// The wall goes up first and stays up only if the store is really asked; AfterAnswer lowers it
// then. The two failing branches fall through to the end, which lowers the wall and opens the
// error dialog.
void IAPManager::BuyProductID(const std::string& productId) {
    SKV_LOG_INFO("BuyProductID {}", productId);
    Refs.SetActive(*this, "TempWallWhenPurcahse", true);
    auto store = Store();
    // IsInitialized is false whenever the store pointer is empty, so the next branch can use store
    // without its own null test.
    if (!IsInitialized()) {
        SKV_LOG_INFO("BuyProductID FAIL. Not initialized.");
    } else if (auto product = store->FindProduct(productId);
               product && product->AvailableToPurchase) {
        // Called before InitiatePurchase, so that an answer arriving inside that call still has
        // its clearing in AfterAnswer come last.
        if (auto* c = Refs.Component<Connection>(*this, "MePlayer")) c->SetAdsOrPurchaseOn();
        SKV_LOG_INFO("Purchasing product asychronously: '{}'", productId);
        store->InitiatePurchase(productId);
        return;
    } else {
        SKV_LOG_INFO("BuyProductID: FAIL. Not purchasing product, either is not found or is not "
                     "available for purchase");
    }
    Refs.SetActive(*this, "TempWallWhenPurcahse", false);
    Refs.SetActive(*this, "PurcahseErrorDialog", true);
}

void IAPManager::OnInitialized() {
    initialized_ = true;
    SKV_LOG_INFO("OnInitialized: PASS");
}

void IAPManager::OnInitializeFailed(InitializationFailureReason reason) {
    // With the flag down, each BuyProductID ends in the error dialog until OnInitialized is
    // called.
    initialized_ = false;
    SKV_LOG_INFO("OnInitializeFailed InitializationFailureReason:{}", ReasonName(reason));
}

void IAPManager::AfterAnswer() {
    Refs.SetActive(*this, "TempWallWhenPurcahse", false);
    // The sheet is ours, over the running game: no pause will clear the flag.
    auto* c = Refs.Component<Connection>(*this, "MePlayer");
    // The flag is lowered here only while the app has focus; otherwise it is left as it stands.
    if (c && GetScene().HasServices() && !c->Lifecycle.AppLostFocus)
        c->Lifecycle.AddsOrPurcahseIsOn = false;
}

void IAPManager::Update(float) {
    if (waiting_.empty()) return;
    auto* c = Refs.Component<Connection>(*this, "MePlayer");
    if (!c || !c->GetGamer()) return;
    // The exchange empties waiting_ before the loop, because ProcessPurchase may park an id again
    // and would otherwise grow the list being walked.
    for (const std::string& id : std::exchange(waiting_, {})) ProcessPurchase(id);
}

void IAPManager::ProcessPurchase(const std::string& productId) {
    auto* player = Refs.Component<Connection>(*this, "MePlayer");
    // Only known packs wait for a login. An unknown id has no coins to pay, so it goes straight to
    // the error dialog and is confirmed even with no player.
    if (PackForProduct(productId) && (!player || !player->GetGamer())) {
        SKV_LOG_INFO("ProcessPurchase: {} waits for the player's login", productId);
        waiting_.push_back(productId);
        return;
    }
    // The coins are credited before the confirmation at the end. In the reverse order, a crash
    // between the two would close the purchase with nothing paid. For "coins_16k" the player gets
    // 16000.
    if (const CoinPack* pack = PackForProduct(productId)) {
        if (auto* c = Refs.Component<Connection>(*this, "MePlayer"))
            c->CollectCoinsAfterPurchasingCoins(pack->Coins, pack->ProductId);
        AfterAnswer();
        Refs.SetActive(*this, "PurchaseDialog", true);
    } else {
        SKV_LOG_INFO("ProcessPurchase: FAIL. Unrecognized product: '{}'", productId);
        AfterAnswer();
        Refs.SetActive(*this, "PurcahseErrorDialog", true);
    }
    // Consumed either way: never delivered again.
    if (auto store = Store()) store->ConfirmPendingPurchase(productId);
}

void IAPManager::OnPurchaseFailed(const std::string& productId, PurchaseFailureReason reason) {
    // No coins have to be taken back here, since they are credited only in ProcessPurchase.
    AfterAnswer();
    Refs.SetActive(*this, "PurcahseErrorDialog", true);
    SKV_LOG_INFO("OnPurchaseFailed: FAIL. Product: '{}', PurchaseFailureReason: {}", productId,
                 ReasonName(reason));
}

OperationTable IAPManager::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(IAPManager, BuyCoins3K),
        SKV_OPERATION(IAPManager, BuyCoins16K),
        SKV_OPERATION(IAPManager, BuyCoins33K),
        SKV_OPERATION(IAPManager, BuyProductID),
    };
    return kTable;
}

// --- CoinUnitSale ---

void CoinUnitSale::BuyCoins() {
    SKV_LOG_INFO("{}", CoinsType);
    IAPManager* store = IAPManager::instance;
    if (!store) return;
    // The match is exact: "33K" buys coins_33k, and a text that fits none of the three does
    // nothing.
    if (CoinsType == "3K")
        store->BuyCoins3K();
    else if (CoinsType == "16K")
        store->BuyCoins16K();
    else if (CoinsType == "33K")
        store->BuyCoins33K();
}

OperationTable CoinUnitSale::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(CoinUnitSale, BuyCoins)};
    return kTable;
}

// --- Ads ---

Connection* Ads::Controller() const {
    // Resolved at each call, so a connection set after Start counts from the next use on.
    return connection ? connection : Refs.Component<Connection>(*this, "MePlayer");
}

void Ads::Start() {
    Connection* c = Controller();
    // Leaving here keeps videos_ empty, and a later request to show a video then ends in NotReady.
    if (!c || !c->Game) return;
    videos_ = c->Game->Videos;
    if (gameId.empty()) gameId = c->Game->Settings.RewardedVideoGameId;
    c->Game->Videos->Initialize(gameId, false);
    c->Game->Videos->AddListener(this);
}

void Ads::OnDestroy() {
    if (auto videos = Videos()) videos->RemoveListener(this);
}

void Ads::NotReady() {
    if (Connection* c = Controller()) c->DisbaleClickingMomoAndGoodMomo();
    Refs.SetActive(*this, "AdsNotReadyDialog", true);
}

// One video runs at a time: AddShowing goes up before Show and comes down in the finish or error
// callback. A repeated tap returns before it can change the reward or dialog choice of the running
// video.
void Ads::ShowRewardedVideo(bool show_dbg, std::int32_t rewardcoins) {
    auto videos = Videos();
    if (!videos || !videos->IsReady(kPlacement)) {
        // A video of ours still showing is not "not ready": the tap is a repeat.
        if (AddShowing) return;
        NotReady();
        return;
    }
    if (AddShowing) return;
    AddShowing = true;
    show_dgb = show_dbg;
    // -1 means no amount was given and keeps coins_reward as it is, 150 at the start. A request
    // with 300 sets 300, and OnVideoFinished puts 150 back.
    if (rewardcoins != -1) coins_reward = rewardcoins;
    if (Connection* c = Controller()) c->SetAdsOrPurchaseOn();
    videos->Show(kPlacement);
}

void Ads::OnVideoReady(const std::string&) {}

void Ads::OnVideoStarted(const std::string& placement) {
    SKV_LOG_INFO("rewarded video {} started", placement);
}

void Ads::OnVideoFinished(const std::string& placement, ShowResult result) {
    // The finish of another placement must neither pay nor lower AddShowing for a video of ours.
    if (placement != kPlacement) return;
    // Nothing watched pays nothing; the next request may show a video again.
    AddShowing = false;
    // Failed is the one result that goes unpaid; any other pays the full coins_reward.
    if (result != ShowResult::Failed) {
        if (Connection* c = Controller()) c->CollectCoinsAfterWatchingAdd(coins_reward, show_dgb);
        show_dgb = true;
    }
    // Reset after the payment and also after a failure, so a 300-coin offer does not carry over to
    // the next request that passes -1.
    coins_reward = kDefaultReward;
    Connection* c = Controller();
    if (c && !c->Lifecycle.AppLostFocus) c->Lifecycle.AddsOrPurcahseIsOn = false;
}

void Ads::OnVideoError(const std::string& message) {
    SKV_LOG_INFO("rewarded video error: {}", message);
    // Without this, later taps would be taken for repeats of a running video and dropped.
    AddShowing = false;
    Connection* c = Controller();
    if (c && !c->Lifecycle.AppLostFocus) c->Lifecycle.AddsOrPurcahseIsOn = false;
    NotReady();
}

// --- TalkToAd, FreeCoinFromAds ---

Ads* TalkToAd::GetAds() const {
    return AdsComponent ? AdsComponent : Refs.Component<Ads>(*this, "Ads");
}

void TalkToAd::PlayAdd(bool show_dgb, std::int32_t rewardcoins) {
    if (Ads* ads = GetAds())
        ads->ShowRewardedVideo(show_dgb, rewardcoins);
    else
        SKV_LOG_WARN("{}: no rewarded videos to ask", Owner().Path());
}

// "true,300" splits at the first comma into the flag and 300 coins. With no comma the whole text
// is the flag and coins stays -1, the mark for the standing reward.
void TalkToAd::PlayAddText(std::string_view argument) {
    const auto comma = argument.find(',');
    const std::string_view flag = argument.substr(0, comma);
    std::int32_t coins = -1;
    if (comma != std::string_view::npos) {
        const std::string_view number = argument.substr(comma + 1);
        // from_chars leaves coins untouched when it finds no number, so "true," keeps -1. It skips
        // no leading blanks either, so "true, 300" keeps -1 too.
        std::from_chars(number.data(), number.data() + number.size(), coins);
    }
    PlayAdd(flag == "true", coins);
}

OperationTable TalkToAd::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(TalkToAd, PlayFreeCoin),
        Operation{"PlayAdd",
                  [](Component& self, std::string_view argument) {
                      static_cast<TalkToAd&>(self).PlayAddText(argument);
                  }},
    };
    return kTable;
}

void FreeCoinFromAds::SetConnectionToWatchBtn(Connection* controller) {
    GameObject* button = Refs.Get(*this, "btnWatchAdd");
    if (!button) return;
    // The controller is stored on the Ads component itself, so each button sharing that component
    // pays into the same controller.
    if (auto* talk = button->GetComponent<TalkToAd>())
        if (Ads* ads = talk->GetAds()) ads->connection = controller;
    button->SetActive(true);
}

// --- ButtonBuyCoins ---

void ButtonBuyCoins::LoadCoins() {
    // Load comes first because the loop below works on the cards it leaves in the content.
    Load();
    GameObject* content = Content();
    Ads* ads = Refs.Component<Ads>(*this, "Ads");
    if (!content) return;
    for (size_t i = 0; i < content->ChildCount(); ++i) {
        GameObject& card = content->Child(i);
        // A card waiting to be destroyed still counts as a child, so it has to be passed over
        // here.
        if (card.IsPendingDestroy()) continue;
        if (GameObject* button = card.FindChildOrNull("Button"))
            if (auto* talk = button->GetComponent<TalkToAd>()) talk->AdsComponent = ads;
    }
}

OperationTable ButtonBuyCoins::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(ButtonBuyCoins, LoadCoins)};
    return kTable;
}

// --- The controller's side ---

void Connection::CollectCoinsAfterPurchasingCoins(std::int32_t reward,
                                                  const std::string& coins_symbol) {
    // The score changes first and the backend record follows. A failed post is only logged and
    // takes no coins back.
    UpdateGamerScoreViaPrpgress(reward);
    GamerBuyCoins(reward, coins_symbol);
}

namespace {
void LogGrant(const char* endpoint, const BackendResponse& r) {
    if (!r.Success) SKV_LOG_INFO("{} not recorded (status {})", endpoint, r.Status);
}
} // namespace

void Connection::GamerBuyCoins(std::int32_t coins, const std::string& coins_symbol) {
    auto gamer = GetGamer();
    if (!gamer || !Game) return;
    AddBuyCoins record;
    SetCredentials(record, *gamer);
    record.CoinsSymbol = coins_symbol;
    record.Coins = coins;
    // The callback captures nothing, so it does not depend on this Connection still existing when
    // the answer comes.
    BackendClient(Game->Backend).Post("AddBuyCoins", record, [](const BackendResponse& r) {
        LogGrant("AddBuyCoins", r);
    });
}

void Connection::CollectCoinsAfterWatchingAdd(std::int32_t reward, bool show_dgb) {
    UpdateGamerScoreViaPrpgress(reward);
    AddAd(reward);
    // The flag decides only about the dialog; the coins and the backend record are already done.
    if (!show_dgb) return;
    GameObject* box = Ref("SkelvoraBustedDBox");
    if (auto* dialog = box ? box->GetComponent<SystemMessageSkel>() : nullptr)
        ShowDialog(*dialog, DialogKind::RewardedVideoWatched);
}

void Connection::AddAd(std::int32_t reward_coin) {
    auto gamer = GetGamer();
    if (!gamer || !Game) return;
    skv::AddAds record;
    SetCredentials(record, *gamer);
    record.Coins = reward_coin;
    BackendClient(Game->Backend).Post("AddAds", record, [](const BackendResponse& r) {
        LogGrant("AddAds", r);
    });
}

} // namespace skv
