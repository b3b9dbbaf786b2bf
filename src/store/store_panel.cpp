// The store panel, its tabs and cards, the counter effect and the coin hook.
#include "store/store_panel.h"

#include "core/connection.h"
#include "core/game_context.h"
#include "engine/anim/animator.h"
#include "engine/audio/audio_source.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"
#include "store/purchase.h"
#include "ui/dialogs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace skv {

namespace {
// Added to each card's own height when the column is laid out, so neighbours never touch.
constexpr float kCardSpacing = 8.0f;

// A fixed early date for fields whose event has not happened, such as the day a new trap is set.
DateTime NotYet() { return DateTime::Make(2000, 1, 1); }

// A missing object or one without a Text is skipped, so callers can pass a lookup's result
// straight in.
void SetText(GameObject* o, const std::string& value) {
    if (!o) return;
    if (auto* text = o->GetComponent<Text>()) text->Value = value;
}

void SetClickable(GameObject* o, bool on) {
    if (!o) return;
    if (auto* button = o->GetComponent<Button>()) button->Interactable = on;
}

// Cards stack down the content, each below the one before.
void PlaceInColumn(GameObject& card, int index) {
    auto* rect = card.GetComponent<RectTransform>();
    if (!rect) return;
    // Both vertical offsets move by the same amount, which keeps the card's size. A card 100 high
    // at index 2 moves by 2 * (100 + 8) = 216. The shift uses this card's own height, so the
    // column is even only when the templates share a height and a starting place.
    const float height = rect->OffsetMax.y - rect->OffsetMin.y;
    const float shift = static_cast<float>(index) * (height + kCardSpacing);
    rect->OffsetMin.y += shift;
    rect->OffsetMax.y += shift;
}
} // namespace

// --- StorePanel ---

StorePanel* FindStorePanel(GameObject& object) {
    // The search begins with the object itself and stops at the nearest panel above it.
    for (GameObject* o = &object; o; o = o->Parent())
        if (auto* panel = o->GetComponent<StorePanel>()) return panel;
    return nullptr;
}

Connection* StorePanel::Controller() const { return Refs.Component<Connection>(*this, "MePlayer"); }

void StorePanel::OnEnable() { Open(); }

OperationTable StorePanel::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(StorePanel, Buy),
                                           SKV_OPERATION(StorePanel, Open)};
    return kTable;
}

void StorePanel::Open() {
    // A confirmation left open shows (and celebrates) nothing again.
    Refs.SetActive(*this, "PurcahseMessage", false);
    DestroyCards();
    Reset();
    SetClickable(Refs.Get(*this, "ButtonBuy"), false);
    // The bait cards come through the tab button's own click, so opening the panel and tapping the
    // tab take the same path.
    if (GameObject* tab = Refs.Get(*this, "BuyBaitButton"))
        if (auto* button = tab->GetComponent<Button>()) button->Click();
    if (Connection* c = Controller())
        if (auto gamer = c->GetGamer())
            SetText(Refs.Get(*this, "txtCoins"), std::to_string(gamer->Score));
}

void StorePanel::DestroyCards() {
    GameObject* content = Refs.Get(*this, "ScrollContent");
    if (!content) return;
    // The index walks forward over the live child list, so this relies on Destroy leaving that
    // list unchanged during the loop. If children left it at once, every second card would be
    // passed over.
    for (size_t i = 0; i < content->ChildCount(); ++i) GetScene().Destroy(content->Child(i));
}

// Starts a new list from the player's real score, or from 0 when no gamer is loaded. Dropping a
// list costs nothing: until Buy, prices come off the running balance in State and gamer->Score is
// not touched.
void StorePanel::Reset() {
    std::int32_t score = 0;
    if (Connection* c = Controller())
        if (auto gamer = c->GetGamer()) {
            std::lock_guard lock(c->Locks.LockScore);
            score = gamer->Score;
        }
    State->Reset(score);
    SetTotalItems(0);
    SetGamerCoinsViaUnitSale(score);
}

// Changes to the count go through here so that the stored total, its label and the buy button stay
// in step; the button works only while something is listed.
void StorePanel::SetTotalItems(int total) {
    State->TotalItems = total;
    SetClickable(Refs.Get(*this, "ButtonBuy"), total > 0);
    SetText(Refs.Get(*this, "txtTotalItems"), std::to_string(total));
}

// Callers add and subtract in 64 bits, and the result is brought into the 32-bit range here
// instead of wrapping. A balance of 2147483000 given 1000 more is stored as 2147483647. State and
// the price tag get the same clamped value.
void StorePanel::SetGamerCoinsViaUnitSale(std::int64_t coins) {
    const auto clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        coins, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    State->SetGamerCoinsViaUnitSale(clamped);
    SetText(Refs.Get(*this, "txtPriceTag"), std::to_string(clamped));
}

void StorePanel::NoSufficientCoins() {
    if (auto* box = Refs.Component<SystemMessageSkel>(*this, "MsgDB")) {
        ShowDialog(*box, DialogKind::NotEnoughCoins);
        box->Owner().SetActive(true);
    }
}

bool StorePanel::TakeCoins(std::int64_t coins) {
    // With 50 coins left, a cost of 50 leaves 0 and passes, while 51 gives -1 and is refused with
    // the balance unchanged. A negative cost is refused too, because subtracting it would add
    // coins.
    const std::int64_t left = State->GamerCoinsViaUnitSale() - coins;
    if (coins < 0 || left < 0) {
        NoSufficientCoins();
        return false;
    }
    SetGamerCoinsViaUnitSale(left);
    return true;
}

std::int32_t StorePanel::NewItemId() {
    Connection* c = Controller();
    auto gamer = c ? c->GetGamer() : nullptr;
    // Positive and unused: the backend keeps the client's id only then, and a
    // purchase sent again is known by it.
    auto used = [&](std::int32_t id) {
        // With no gamer loaded, nothing counts as used, so only the test for a positive id
        // remains.
        if (!gamer) return false;
        auto has = [id](const auto& list, auto field) {
            return std::any_of(list.begin(), list.end(),
                               [&](const auto& i) { return i.*field == id; });
        };
        // The item inside each entry is dereferenced without a check, so an entry must have its
        // Bait, Booster or Bottle set before it joins the list, as the AddItem methods do.
        auto listed = [id](const auto& list, auto item, auto field) {
            return std::any_of(list.begin(), list.end(),
                               [&](const auto& e) { return (*(e.Unit.*item)).*field == id; });
        };
        // All three kinds are searched, both owned and listed, so a new bottle cannot share an id
        // with a bait either.
        return has(gamer->Baits, &Bait::BaitId) || has(gamer->Boosters, &Booster::BoosterId) ||
               has(gamer->Bottles, &Bottle::BottleId) ||
               listed(State->Baits, &BaitUnitShopping::Bait, &Bait::BaitId) ||
               listed(State->Boosters, &BoosterUnitShopping::Booster, &Booster::BoosterId) ||
               listed(State->Bottles, &BottleUnitShopping::Bottle, &Bottle::BottleId);
    };
    // Static, so that without a game successive calls continue with one generator instead of
    // starting a new one each time.
    static IdGenerator fallback;
    IdGenerator& ids = c && c->Game ? c->Game->Files.Ids() : fallback;
    std::int32_t id = 0;
    // Draws until an id fits: after -5 and then the id of an owned bait, a third draw follows.
    do id = ids.GenerateNewRandomIdInt();
    while (id <= 0 || used(id));
    return id;
}

Bait StorePanel::NewBait(int range, int duration, bool selective) {
    Connection* c = Controller();
    auto gamer = c ? c->GetGamer() : nullptr;
    const std::string player = gamer ? gamer->GamerName.value_or("") : "";
    Bait b;
    // The id has to exist before the name, which ends in it. Player "P" and id 412 give
    // "bait_P_412"; without a gamer the middle part is empty, giving "bait__412".
    b.BaitId = NewItemId();
    b.BaitName = "bait_" + player + "_" + std::to_string(b.BaitId);
    b.Gamer = player;
    if (gamer) {
        b.GamerProfileId = gamer->GamerProfileId;
        b.LevelX = gamer->LevelX;
    }
    b.Range = range;
    // The duration is both the capacity and the present charge, so a new bait starts full: a
    // duration of 30 gives 30 of 30.
    b.ChargerCapacity = b.BatteryCharger = duration;
    b.BaitStatus = std::string(EnumName(BaitStatus::Picked));
    b.Lat = b.Lng = 0.0f;
    b.Active = false;
    b.Capacity = 1;
    b.TrapSetDate = b.BeforeExitDate = NotYet();
    b.BaitType = selective ? "Selective" : "Normal";
    return b;
}

Booster StorePanel::NewBooster(int range, int duration) {
    Connection* c = Controller();
    auto gamer = c ? c->GetGamer() : nullptr;
    Booster b;
    b.BoosterId = NewItemId();
    b.BoosterName = "booster_" + (gamer ? gamer->GamerName.value_or("") : "") + "_" +
                    std::to_string(b.BoosterId);
    if (gamer) b.GamerProfileId = gamer->GamerProfileId;
    // The status text comes from the bait enum, so renaming its Picked entry changes what is
    // written for boosters as well.
    b.BoosterStatus = std::string(EnumName(BaitStatus::Picked));
    b.Range = range;
    b.Duration = duration;
    b.BatteryCharger = b.ChargerCapacity = duration;
    b.BeforeExitDate = b.BoosterSetDate = NotYet();
    return b;
}

Bottle StorePanel::NewBottle() {
    Connection* c = Controller();
    auto gamer = c ? c->GetGamer() : nullptr;
    const std::string player = gamer ? gamer->GamerName.value_or("") : "";
    Bottle b;
    b.BottleId = NewItemId();
    b.BottleName = "bottle_" + player + "_" + std::to_string(b.BottleId);
    if (gamer) b.GamerProfileId = gamer->GamerProfileId;
    b.Gamer = player;
    b.BottleStatus = std::string(EnumName(BottleStatus::Empty));
    b.GhostName = "";
    return b;
}

// Turns the chosen list into a purchase, has BuyItems take the real coins, then brings the panel
// back to an empty list. The cards stay on screen; only their counters return to zero.
void StorePanel::Buy() {
    Connection* c = Controller();
    if (!c) return;
    PendingPurchase purchase;
    // Most recent first.
    for (auto it = State->Baits.rbegin(); it != State->Baits.rend(); ++it)
        purchase.Baits.push_back(it->Unit);
    for (auto it = State->Boosters.rbegin(); it != State->Boosters.rend(); ++it)
        purchase.Boosters.push_back(it->Unit);
    for (auto it = State->Bottles.rbegin(); it != State->Bottles.rend(); ++it)
        purchase.Bottles.push_back(it->Unit);
    // A second tap finds the list already gone.
    if (purchase.Empty()) return;
    // The lists are emptied before BuyItems runs and stay empty if it refuses, so the player then
    // has to choose again.
    State->Baits.clear();
    State->Boosters.clear();
    State->Bottles.clear();
    // This can still refuse although TakeCoins accepted each item: TakeCoins checks the running
    // balance in State, which was copied from the score when the list was reset. The purchase is
    // moved from here and must not be read afterwards.
    const bool bought = BuyItems(*c, std::move(purchase));
    if (!bought)
        NoSufficientCoins();
    else
        ++Purchases;

    // The score is read again because BuyItems may have changed it. On a refusal, this also
    // replaces the reduced running balance with the player's real one.
    std::int32_t score = 0;
    if (auto gamer = c->GetGamer()) {
        std::lock_guard lock(c->Locks.LockScore);
        score = gamer->Score;
    }
    SetGamerCoinsViaUnitSale(score);
    SetText(Refs.Get(*this, "txtCoins"), std::to_string(score));
    SetTotalItems(0);
    if (GameObject* content = Refs.Get(*this, "ScrollContent"))
        for (size_t i = 0; i < content->ChildCount(); ++i) {
            GameObject& card = content->Child(i);
            const std::string& tag = card.Tag();
            // Other children of the content are left alone, so a new kind of card needs its tag
            // added here, or its counter would keep the old count after a purchase.
            if (tag != "BaitUnitSale" && tag != "BoosterUnitSale" && tag != "BottleUnitSale")
                continue;
            // The card is found through its base class, which covers all the sale types with one
            // test.
            for (size_t k = 0; k < card.ComponentCount(); ++k)
                if (auto* sale = dynamic_cast<UnitSaleCard*>(&card.ComponentAt(k))) {
                    sale->Counter = 0;
                    sale->ShowCounter();
                }
        }
    if (bought) Refs.SetActive(*this, "PurcahseMessage", true);
}

// --- Cards ---

void UnitSaleCard::ShowCounter() {
    SetText(Owner().FindChildOrNull("NoItems"), std::to_string(Counter));
}

void UnitSaleCard::PlayClick() {
    if (auto* click = Refs.Component<AudioSource>(*this, "system_click")) click->Play();
}

namespace {
// Each card type gets its own static table. The two names are the ones SaleButton looks up by
// text, so they must match the button's Operation value.
template <typename Card> OperationTable CardOperations() {
    static constexpr Operation kTable[] = {SKV_OPERATION(Card, AddItem),
                                           SKV_OPERATION(Card, RemoveItem)};
    return kTable;
}

// Baits and boosters: one item a click.
template <typename Card, typename MakeEntry>
void AddOne(Card& card, StorePanel& panel, MakeEntry make) {
    if (card.Price < 0) return; // a catalogue mistake sells nothing
    // The item is counted first and uncounted if the coins do not cover it. At price 30 with 20
    // coins left, Counter goes 0, 1, 0 and the total follows, while make() does not run. An entry
    // is therefore made only after its price was taken, which lets RemoveOne give that price back.
    ++card.Counter;
    panel.SetTotalItems(panel.State->TotalItems + 1);
    if (!panel.TakeCoins(card.Price)) {
        --card.Counter;
        panel.SetTotalItems(panel.State->TotalItems - 1);
    } else {
        make();
    }
    card.PlayClick();
    card.ShowCounter();
}

template <typename Card, typename T>
void RemoveOne(Card& card, StorePanel& panel, std::vector<ShoppingEntry<T>>& list) {
    if (card.Counter - 1 < 0) {
        card.ShowCounter();
        return;
    }
    // The card is passed along so that two cards of the same kind can tell their entries apart.
    // The amount returned comes from the removed entry, not from the card's present Price.
    auto price = panel.State->RemoveLast(list, &card);
    // When no entry was found, the counter, total and coins all stay as they are.
    if (!price) return;
    --card.Counter;
    panel.SetTotalItems(panel.State->TotalItems - 1);
    panel.GiveCoins(*price);
    card.PlayClick();
    card.ShowCounter();
}
} // namespace

OperationTable BaitUnitSale::Operations() const { return CardOperations<BaitUnitSale>(); }

void BaitUnitSale::AddItem() {
    StorePanel* panel = Panel();
    if (!panel) return;
    // The lambda captures by reference, which holds because AddOne calls it before returning and
    // does not keep it.
    AddOne(*this, *panel, [&] {
        BaitUnitShopping entry;
        entry.Bait = panel->NewBait(Range, Duration, BaitSelective);
        entry.Coin = Price;
        panel->State->Baits.push_back({std::move(entry), this});
    });
}

void BaitUnitSale::RemoveItem() {
    if (StorePanel* panel = Panel()) RemoveOne(*this, *panel, panel->State->Baits);
}

OperationTable BoosterUnitSale::Operations() const { return CardOperations<BoosterUnitSale>(); }

void BoosterUnitSale::AddItem() {
    StorePanel* panel = Panel();
    if (!panel) return;
    AddOne(*this, *panel, [&] {
        BoosterUnitShopping entry;
        entry.Booster = panel->NewBooster(Range, Duration);
        entry.Coin = Price;
        panel->State->Boosters.push_back({std::move(entry), this});
    });
}

void BoosterUnitSale::RemoveItem() {
    if (StorePanel* panel = Panel()) RemoveOne(*this, *panel, panel->State->Boosters);
}

OperationTable BottleUnitSale::Operations() const { return CardOperations<BottleUnitSale>(); }

void BottleUnitSale::AddItem() {
    StorePanel* panel = Panel();
    if (!panel || Price < 0 || XItems < 1) return;
    // Bottles are paid for by the click, not singly: 4 bottles at 25 need 100 coins, and with 99
    // none is added and both counts go back.
    Counter += XItems;
    panel->SetTotalItems(panel->State->TotalItems + XItems);
    // Multiplied in 64 bits, since 50000 * 50000 would already exceed a 32-bit int.
    if (!panel->TakeCoins(static_cast<std::int64_t>(Price) * XItems)) {
        Counter -= XItems;
        panel->SetTotalItems(panel->State->TotalItems - XItems);
    } else {
        // Each bottle joins the list before the next is made, so NewItemId sees the ids already
        // given out in this click.
        for (int i = 0; i < XItems; ++i) {
            BottleUnitShopping entry;
            entry.Bottle = panel->NewBottle();
            // The price of one bottle, not of the click, because RemoveItem adds up the entries it
            // takes out one by one.
            entry.Coin = Price;
            panel->State->Bottles.push_back({std::move(entry), this});
        }
    }
    PlayClick();
    ShowCounter();
}

void BottleUnitSale::RemoveItem() {
    StorePanel* panel = Panel();
    // Only whole clicks are undone: with XItems 4, a Counter of 8 drops to 4 and then 0.
    if (!panel || XItems < 1 || Counter - XItems < 0) return;
    std::int64_t back = 0;
    for (int i = 0; i < XItems; ++i)
        if (auto price = panel->State->RemoveLast(panel->State->Bottles, this)) back += *price;
    Counter -= XItems;
    panel->SetTotalItems(panel->State->TotalItems - XItems);
    panel->GiveCoins(back);
    PlayClick();
    ShowCounter();
}

OperationTable SaleButton::Operations() const {
    // The type needs its full name because this class has a string member called Operation, which
    // hides it.
    static constexpr ::skv::Operation kTable[] = {SKV_OPERATION(SaleButton, Press)};
    return kTable;
}

// Climbs from the button's parent to the first object holding a sale card and calls the operation
// there by name. Copies made from a template thus reach their own card without further wiring. The
// search ends at that card even if it lacks the operation.
void SaleButton::Press() {
    for (GameObject* o = Owner().Parent(); o; o = o->Parent())
        for (size_t k = 0; k < o->ComponentCount(); ++k)
            if (dynamic_cast<UnitSaleCard*>(&o->ComponentAt(k))) {
                if (!o->ComponentAt(k).Invoke(Operation, ""))
                    SKV_LOG_WARN("SaleButton: the card has no operation {}", Operation);
                return;
            }
}

// --- Tabs ---

GameObject* StoreTab::Content() { return Refs.Get(*this, "ScrollContent"); }

// The list and the cards go together, because each entry carries a pointer to the card that added
// it and would otherwise outlast that card.
void StoreTab::Clear() {
    if (StorePanel* panel = FindStorePanel(Owner())) {
        panel->Reset();
        panel->DestroyCards();
    }
}

void StoreTab::Load() {
    Clear();
    GameObject* content = Content();
    if (!content) return;
    int index = 0;
    for (const std::string& name : Templates) {
        // A missing template is logged and skipped without advancing index, so the column has no
        // gap: if the second of three names is missing, the others stand at 0 and 1.
        GameObject* original = GetScene().FindTemplateOrNull(name);
        if (!original) {
            SKV_LOG_WARN("{}: no card template {}", TypeName(), name);
            continue;
        }
        GameObject& card = GetScene().Instantiate(*original, *content);
        PlaceInColumn(card, index++);
        // Switched on only after placing, so the card is already in its slot when it becomes
        // active.
        card.SetActive(true);
    }
}

OperationTable ButtonBuyBait::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(ButtonBuyBait, LoadBaits)};
    return kTable;
}

OperationTable ButtonBuyBooster::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(ButtonBuyBooster, LoadBoosters)};
    return kTable;
}

OperationTable ButtonBuyBottle::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(ButtonBuyBottle, LoadBottles)};
    return kTable;
}

void ButtonBuyBottle::LoadBottles() {
    Clear();
    GameObject* content = Content();
    // Every offer is a copy of the first template; front() on an empty list would be undefined,
    // hence the test.
    GameObject* original =
        Templates.empty() ? nullptr : GetScene().FindTemplateOrNull(Templates.front());
    if (!content || !original) return;
    // The shortest list sets the number of cards, so no index runs past an end: 5 units with lists
    // of 3, 3, 3 and 4 give 3 cards. A negative count becomes 0 before the cast, which would
    // otherwise turn it into a huge number.
    const size_t offers = std::min({static_cast<size_t>(std::max(NoOfUnitsToSell, 0)), Price.size(),
                                    XX.size(), Xitems.size(), XItemsPrice.size()});
    for (size_t i = 0; i < offers; ++i) {
        GameObject& card = GetScene().Instantiate(*original, *content);
        // This is only a label; a click charges XItemsPrice[i] * Xitems[i]. The scene data has to
        // agree, for example 100 shown for 4 bottles at 25.
        SetText(card.FindChildOrNull("txtPrice"), std::to_string(Price[i]));
        SetText(card.FindChildOrNull("txtX"), XX[i]);
        if (auto* sale = card.GetComponent<BottleUnitSale>()) {
            sale->Price = XItemsPrice[i];
            sale->XItems = Xitems[i];
        }
        PlaceInColumn(card, static_cast<int>(i));
        card.SetActive(true);
    }
}

// --- CoinsEffect ---

namespace {
// The steps add 1, 2, 3 and so on up to 1001, together 501501.
constexpr int kLastStep = 1001;
constexpr float kStepInterval = 0.001f;
constexpr float kSpinInterval = 0.05f;
constexpr float kSpinStep = 0.1f;
} // namespace

OperationTable CoinsEffect::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(CoinsEffect, Enable)};
    return kTable;
}

// Starts from the number at the front of the text, or from 0 if there is none. Calling it during a
// run begins the steps again from the number then shown.
void CoinsEffect::Enable() {
    shown_ = 0;
    if (auto* text = Owner().GetComponent<Text>()) {
        const char* first = text->Value.data();
        std::int64_t value = 0;
        auto [end, ec] = std::from_chars(first, first + text->Value.size(), value);
        if (ec == std::errc()) shown_ = value;
    }
    Refs.SetActive(*this, "Coin", true);
    running_ = true;
    step_ = 0;
    sinceStep_ = sinceSpin_ = 0.0f;
}

void CoinsEffect::Update(float dt) {
    if (!running_) return;
    sinceStep_ += dt;
    sinceSpin_ += dt;
    if (sinceStep_ > kStepInterval) {
        // Set to zero instead of carrying the rest over, so a long frame still makes one step and
        // the frame rate bounds the speed. From 100 the text shows 101, 103, 106.
        sinceStep_ = 0.0f;
        ++step_;
        shown_ += step_;
        if (auto* text = Owner().GetComponent<Text>()) text->Value = std::to_string(shown_);
        if (step_ >= kLastStep) {
            running_ = false;
            if (GameObject* coin = Refs.Get(*this, "Coin")) {
                coin->SetActive(false);
                // The spin leaves the image squeezed or mirrored, so its scale is restored for the
                // next run. The return below keeps the spin step from changing it again.
                coin->GetTransform().LocalScale = {1.0f, 1.0f, 1.0f};
            }
            return;
        }
    }
    if (sinceSpin_ > kSpinInterval) {
        sinceSpin_ = 0.0f;
        if (GameObject* coin = Refs.Get(*this, "Coin")) {
            float& x = coin->GetTransform().LocalScale.x;
            // The horizontal scale falls from 1 through 0 to about -1, which mirrors the image,
            // and then jumps back to 1.
            x = x - kSpinStep < -1.0f ? 1.0f : x - kSpinStep;
        }
    }
}

// --- PlayCoinAnimation ---

OperationTable PlayCoinAnimation::Operations() const {
    static constexpr Operation kTable[] = {SKV_OPERATION(PlayCoinAnimation, PlayAnimation)};
    return kTable;
}

void PlayCoinAnimation::OnEnable() {
    if (PlayOnEnable) PlayAnimation();
}

void PlayCoinAnimation::PlayAnimation() {
    if (auto* c = Refs.Component<Connection>(*this, "MePlayer")) c->PlayAnimationForPromotion();
}

// --- CoinShower ---

void CoinShower::Update(float) {
    const auto* animator = Owner().GetComponent<Animator>();
    // Outside the "Coin" state, or without an Animator, the time is 0, at which Pose makes every
    // coin image transparent.
    Pose(animator && animator->CurrentState(0) == "Coin" ? animator->NormalizedTime(0) : 0.0f);
}

void CoinShower::Pose(float t) {
    const size_t n = Owner().ChildCount();
    // Also keeps n - 1 below from wrapping round, as n is unsigned.
    if (n == 0) return;
    // The share of the animation each coin flies for, chosen so that the last one lands at time 1.
    // Five coins with Lag 0.12 get 1 - 0.48 = 0.52, and the last starts at 0.48. The floor of 0.05
    // keeps the divisor positive when there are many coins.
    const float flight = std::max(0.05f, 1.0f - Lag * static_cast<float>(n - 1));
    for (size_t i = 0; i < n; ++i) {
        GameObject& coin = Owner().Child(i);
        auto* rect = coin.GetComponent<RectTransform>();
        auto* image = coin.GetComponent<Image>();
        if (!rect) continue;
        // This coin's own progress, held at 0 before its start and at 1 after landing.
        const float k = std::clamp((t - Lag * static_cast<float>(i)) / flight, 0.0f, 1.0f);
        // Spread the start points evenly around From, then ease into To
        // along an arc that first rises.
        const float across =
            n > 1 ? (static_cast<float>(i) / static_cast<float>(n - 1) - 0.5f) * Spread : 0.0f;
        // With five coins and Spread 0.18, the starts lie at -0.09, -0.045, 0, 0.045 and 0.09 from
        // From.x; a single coin starts at From itself.
        const glm::vec2 start{From.x + across, From.y};
        // Slow at both ends: k 0.25 gives about 0.16, and 0.5 gives 0.5.
        const float ease = k * k * (3.0f - 2.0f * k);
        glm::vec2 at = start + (To - start) * ease;
        // Subtracted because y points down. The lift peaks at 0.12 halfway and is nil at both
        // ends, so start and target stay exact.
        at.y -= 0.12f * std::sin(k * 3.14159265f);
        // The coin turns: its width follows the cosine of its angle.
        const float width =
            std::max(0.15f, std::abs(std::cos(k * Spins * 2.0f * 3.14159265f))) * Size * 0.5f;
        // The height shrinks to 65 percent by landing: for Size 44, the half height goes from 22
        // to 14.3.
        const float height = Size * 0.5f * (1.0f - 0.35f * ease);
        // Both anchors share one point, so the offsets alone set the size around it.
        rect->AnchorMin = rect->AnchorMax = at;
        rect->OffsetMin = {-width, -height};
        rect->OffsetMax = {width, height};
        // Hidden before its start, solid up to 0.85, then fading: 0.94 gives 0.06 / 0.15 = 0.4,
        // and a landed coin is invisible.
        if (image) image->Tint.a = k <= 0.0f ? 0.0f : (k > 0.85f ? (1.0f - k) / 0.15f : 1.0f);
    }
}

} // namespace skv
