// Registration of the store's components: each takes "refs" (name -> object
// path) and the values the scene (the catalogue) gives its fields.
#include "store/store_setup.h"

#include "core/dispatch_table.h"
#include "engine/scene/component_factory.h"
#include "store/coin_packs.h"
#include "store/daily_bonus.h"
#include "store/store_panel.h"

#include <nlohmann/json.hpp>

namespace skv {

using Json = nlohmann::json;

namespace {

// Teaches the component registry how to build the store's components from the scene's JSON.
// RegisterWithRefs takes the type, its name and, where the component has values of its own, a
// small reader that fills its fields; SaleButton, CoinUnitSale and CoinShower bring their own
// factories, which return the finished component or an error. Readers mostly pass a field's
// present value as the fallback, so a key the scene leaves out keeps the component's default.
// ReadCard and ReadTab hold the keys that several cards or tabs share.
void ReadCard(const Json& j, UnitSaleCard& c) {
    c.Price = j.value("Price", c.Price);
    c.Counter = j.value("Counter", c.Counter);
}

// Falls back to an empty list, not to the present value: a tab without "templates" ends up with
// none.
void ReadTab(const Json& j, StoreTab& t) {
    t.Templates = j.value("templates", std::vector<std::string>{});
}

} // namespace

void RegisterStoreComponents(ComponentRegistry& r) {
    RegisterWithRefs<StorePanel>(r, "StorePanel");
    // The unary plus turns the lambda into a plain function pointer. That works only while the
    // lambda captures nothing, so a reader must find all it needs in its two arguments.
    RegisterWithRefs<BaitUnitSale>(
        r, "BaitUnitSale", +[](const Json& j, BaitUnitSale& c) {
            ReadCard(j, c);
            c.Range = j.value("Range", c.Range);
            c.Duration = j.value("Duration", c.Duration);
            c.BaitSelective = j.value("BaitSelective", c.BaitSelective);
        });
    RegisterWithRefs<BoosterUnitSale>(
        r, "BoosterUnitSale", +[](const Json& j, BoosterUnitSale& c) {
            ReadCard(j, c);
            c.Range = j.value("Range", c.Range);
            c.Duration = j.value("Duration", c.Duration);
        });
    RegisterWithRefs<BottleUnitSale>(
        r, "BottleUnitSale", +[](const Json& j, BottleUnitSale& c) {
            ReadCard(j, c);
            c.XItems = j.value("XItems", c.XItems);
        });
    RegisterWithRefs<ButtonBuyBait>(
        r, "ButtonBuyBait", +[](const Json& j, ButtonBuyBait& t) { ReadTab(j, t); });
    RegisterWithRefs<ButtonBuyBooster>(
        r, "ButtonBuyBooster", +[](const Json& j, ButtonBuyBooster& t) { ReadTab(j, t); });
    RegisterWithRefs<ButtonBuyBottle>(
        r, "ButtonBuyBottle", +[](const Json& j, ButtonBuyBottle& t) {
            ReadTab(j, t);
            t.NoOfUnitsToSell = j.value("NoOfUnitsToSell", t.NoOfUnitsToSell);
            t.Price = j.value("Price", t.Price);
            t.XX = j.value("XX", t.XX);
            // Keys match letter for letter: the tab reads "Xitems", the bottle card "XItems". With
            // the wrong capital the key counts as absent and the default stays, with no error.
            t.Xitems = j.value("Xitems", t.Xitems);
            t.XItemsPrice = j.value("XItemsPrice", t.XItemsPrice);
        });
    // Has its own factory because a reader returns void and could not report a bad operation.
    r.Register("SaleButton", [](const Json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<SaleButton>();
        // `j` is const, and indexing a const object with an absent key is undefined, so contains()
        // has to come first. An absent or non-text operation leaves the default, which must pass
        // the same check below.
        if (j.contains("operation") && j["operation"].is_string())
            c->Operation = j["operation"].get<std::string>();
        // What the card runs: a misspelt name fails the load, not the tap.
        if (c->Operation != "AddItem" && c->Operation != "RemoveItem")
            return Error::From("SaleButton: no card operation \"" + c->Operation + "\"");
        return std::unique_ptr<Component>(std::move(c));
    });
    RegisterWithRefs<ButtonBuyCoins>(
        r, "ButtonBuyCoins", +[](const Json& j, ButtonBuyCoins& t) { ReadTab(j, t); });
    RegisterWithRefs<IAPManager>(r, "IAPManager");
    r.Register("CoinUnitSale", [](const Json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<CoinUnitSale>();
        c->CoinsType = j.value("CoinsType", std::string());
        return std::unique_ptr<Component>(std::move(c));
    });
    RegisterWithRefs<Ads>(
        r, "Ads", +[](const Json& j, Ads& a) { a.gameId = j.value("gameId", a.gameId); });
    RegisterWithRefs<TalkToAd>(r, "TalkToAd");
    RegisterWithRefs<FreeCoinFromAds>(r, "FreeCoinFromAds");
    RegisterWithRefs<Bonus>(r, "Bonus");
    RegisterWithRefs<CollectBonus>(
        r, "CollectBonus", +[](const Json& j, CollectBonus& c) {
            c.Day = j.value("Day", c.Day);
            c.Coins = j.value("Coins", c.Coins);
        });
    RegisterWithRefs<CoinsEffect>(r, "CoinsEffect");
    RegisterWithRefs<PlayCoinAnimation>(
        r, "PlayCoinAnimation", +[](const Json& j, PlayCoinAnimation& c) {
            c.PlayOnEnable = j.value("playOnEnable", c.PlayOnEnable);
        });
    r.Register("CoinShower", [](const Json& j) -> ErrorOr<std::unique_ptr<Component>> {
        auto c = std::make_unique<CoinShower>();
        // get<float>() and value() throw when a value has the wrong type; the catch turns that
        // into a load error that names the component.
        try {
            auto pair = [&j](const char* key, glm::vec2& v) {
                // Only a two-element array is taken. [1, 2, 3] is passed over and the default
                // stays, while [1, "a"] has the right size, throws in get<float>() and fails the
                // load.
                if (j.contains(key) && j[key].is_array() && j[key].size() == 2)
                    v = {j[key][0].get<float>(), j[key][1].get<float>()};
            };
            pair("from", c->From);
            pair("to", c->To);
            c->Size = j.value("size", c->Size);
            c->Spread = j.value("spread", c->Spread);
            c->Lag = j.value("lag", c->Lag);
            c->Spins = j.value("spins", c->Spins);
        } catch (const Json::exception& e) {
            return Error::From(std::string("CoinShower: ") + e.what());
        }
        return std::unique_ptr<Component>(std::move(c));
    });
}

void AddStoreActions(DispatchTable&) {}

// The names are static because the span only points at them; a plain local array would be gone
// once the function returns.
std::span<const SceneRefs::Name> StoreControllerReferences() {
    // The play-time bar's reward message and the daily-bonus panel.
    static constexpr SceneRefs::Name kNames[] = {"txtCoins", "txtCoinsStore",
                                                 "CollectYourRewardMsg", "Bonus"};
    return kNames;
}

} // namespace skv
