// Inventory and battles: baits, boosters and bottles bought, updated and
// removed, and finished battles. Items belong to the caller whatever the
// record says; ids are kept per account.
#include "world/backend/endpoint_support.h"

#include <cstdint>

namespace skv::world {

namespace {

// How each stored item kind maps onto its table and its record's fields.
template <typename T> struct ItemKind;

template <> struct ItemKind<Bait> {
    static constexpr const char* kTable = "baits";
    static constexpr const char* kPlural = "baits";
    static constexpr const char* kPrefix = "bait_";
    static std::int32_t& Id(Bait& item) { return item.BaitId; }
    static OptString& Name(Bait& item) { return item.BaitName; }
    static void SetOwner(Bait& item, const Account& owner) {
        item.Gamer = owner.Name;
        item.GamerProfileId = owner.Id;
    }
};

template <> struct ItemKind<Booster> {
    static constexpr const char* kTable = "boosters";
    static constexpr const char* kPlural = "boosters";
    static constexpr const char* kPrefix = "booster_";
    static std::int32_t& Id(Booster& item) { return item.BoosterId; }
    static OptString& Name(Booster& item) { return item.BoosterName; }
    static void SetOwner(Booster& item, const Account& owner) { item.GamerProfileId = owner.Id; }
};

template <> struct ItemKind<Bottle> {
    static constexpr const char* kTable = "bottles";
    static constexpr const char* kPlural = "bottles";
    static constexpr const char* kPrefix = "bottle_";
    static std::int32_t& Id(Bottle& item) { return item.BottleId; }
    static OptString& Name(Bottle& item) { return item.BottleName; }
    static void SetOwner(Bottle& item, const Account& owner) {
        item.Gamer = owner.Name;
        item.GamerProfileId = owner.Id;
    }
};

// How many rows of `table` the caller has.
int64_t CountRows(RequestContext& ctx, const char* table) {
    auto statement =
        ctx.Db.Prepare(std::string("SELECT COUNT(*) FROM ") + table + " WHERE account_id = ?1");
    statement.Bind(1, ctx.Caller.Id);
    statement.Step();
    return statement.Int(0);
}

template <typename T> bool ItemExists(RequestContext& ctx, std::int32_t id) {
    auto statement = ctx.Db.Prepare(std::string("SELECT 1 FROM ") + ItemKind<T>::kTable +
                                    " WHERE account_id = ?1 AND item_id = ?2");
    statement.Bind(1, ctx.Caller.Id).Bind(2, id);
    return statement.Step();
}

template <typename T> std::int32_t NextFreeId(RequestContext& ctx) {
    auto statement = ctx.Db.Prepare(std::string("SELECT COALESCE(MAX(item_id), 0) + 1 FROM ") +
                                    ItemKind<T>::kTable + " WHERE account_id = ?1");
    statement.Bind(1, ctx.Caller.Id);
    statement.Step();
    const std::int64_t next = statement.Int(0);
    // Answered as a conflict (409) at the request boundary.
    if (next > INT32_MAX) throw SqliteError(19, "no free item id left for this account");
    return static_cast<std::int32_t>(next);
}

// The stored record of an item, if there is one with that id.
template <typename T> std::optional<std::string> StoredBody(RequestContext& ctx, std::int32_t id) {
    auto statement = ctx.Db.Prepare(std::string("SELECT body FROM ") + ItemKind<T>::kTable +
                                    " WHERE account_id = ?1 AND item_id = ?2");
    statement.Bind(1, ctx.Caller.Id).Bind(2, id);
    if (!statement.Step()) return std::nullopt;
    return statement.Text(0);
}

// Stores a bought item. The client's id is kept when it is positive and
// unused for this account; otherwise the item gets the next free id, and a
// name in the client's "<kind>_<call sign>_<id>" form follows it. The very
// record stored before under that id is a purchase sent again (its answer was
// lost): it is answered as stored, not stored twice.
template <typename T> T StoreNewItem(RequestContext& ctx, T item, std::int32_t price) {
    using Kind = ItemKind<T>;
    Kind::SetOwner(item, ctx.Caller);
    std::int32_t& id = Kind::Id(item);
    if (id > 0)
        if (auto stored = StoredBody<T>(ctx, id); stored && *stored == ToJson(item)) return item;
    if (id <= 0 || ItemExists<T>(ctx, id)) {
        const std::int32_t oldId = id;
        id = NextFreeId<T>(ctx);
        OptString& name = Kind::Name(item);
        const std::string oldSuffix = "_" + std::to_string(oldId);
        if (!name || name->empty() || name->ends_with(oldSuffix)) {
            name = std::string(Kind::kPrefix) + ctx.Caller.Name + "_" + std::to_string(id);
        }
    }
    auto insert = ctx.Db.Prepare(std::string("INSERT INTO ") + Kind::kTable +
                                 " (account_id, item_id, price, body) VALUES (?1, ?2, ?3, ?4)");
    insert.Bind(1, ctx.Caller.Id).Bind(2, id).Bind(3, price).Bind(4, ToJson(item)).Run();
    return item;
}

// Replaces a stored item; false when the caller has no item with that id.
template <typename T> bool ReplaceItem(RequestContext& ctx, T item) {
    using Kind = ItemKind<T>;
    Kind::SetOwner(item, ctx.Caller);
    auto update = ctx.Db.Prepare(std::string("UPDATE ") + Kind::kTable +
                                 " SET body = ?1 WHERE account_id = ?2 AND item_id = ?3");
    update.Bind(1, ToJson(item)).Bind(2, ctx.Caller.Id).Bind(3, Kind::Id(item)).Run();
    return ctx.Db.Changes() == 1;
}

template <typename T> bool RemoveItem(RequestContext& ctx, std::int32_t id) {
    auto statement = ctx.Db.Prepare(std::string("DELETE FROM ") + ItemKind<T>::kTable +
                                    " WHERE account_id = ?1 AND item_id = ?2");
    statement.Bind(1, ctx.Caller.Id).Bind(2, id).Run();
    return ctx.Db.Changes() == 1;
}

// AddBaits, AddBoosters and AddBottles: every entry must carry an item and a
// price of 0 or more; the answer is the list as stored.
template <typename T, typename Shopping>
Outcome AddItems(RequestContext& ctx, const std::vector<Shopping>& shoppings,
                 const std::optional<T> Shopping::*itemField) {
    for (const Shopping& shopping : shoppings) {
        if (!(shopping.*itemField)) return Outcome::Fail(400, "a shopping entry has no item");
        if (shopping.Coin < 0) return Outcome::Fail(400, "a shopping entry has a negative price");
    }
    const int limit = ctx.Settings.Limits.ItemsPerKind;
    if (CountRows(ctx, ItemKind<T>::kTable) + static_cast<int64_t>(shoppings.size()) > limit) {
        return Outcome::Fail(409, "an account holds at most " + std::to_string(limit) + " " +
                                      ItemKind<T>::kPlural);
    }
    std::vector<T> stored;
    stored.reserve(shoppings.size());
    for (const Shopping& shopping : shoppings) {
        stored.push_back(StoreNewItem<T>(ctx, *(shopping.*itemField), shopping.Coin));
    }
    return Outcome::Ok(ToJson(stored));
}

template <typename T>
Outcome UpdateOne(RequestContext& ctx, const std::optional<T>& item, std::string_view what) {
    if (!item) return Outcome::Fail(400, std::string(what) + " is missing");
    if (!ReplaceItem<T>(ctx, *item)) return Outcome::Fail(404, "no such " + std::string(what));
    return Outcome::Empty();
}

} // namespace

Outcome AddBaitsEndpoint(RequestContext& ctx, const AddBaits& request) {
    return AddItems<Bait>(ctx, request.BaitUnitShoppings, &BaitUnitShopping::Bait);
}

Outcome AddBoostersEndpoint(RequestContext& ctx, const AddBoosters& request) {
    return AddItems<Booster>(ctx, request.BoosterUnitShoppings, &BoosterUnitShopping::Booster);
}

Outcome AddBottlesEndpoint(RequestContext& ctx, const AddBottles& request) {
    return AddItems<Bottle>(ctx, request.BottlesUnitShoppings, &BottleUnitShopping::Bottle);
}

Outcome UpdateBaits(RequestContext& ctx, const BaitsToUpdate& request) {
    // All or nothing: one unknown bait refuses the whole list.
    for (const Bait& bait : request.Baits) {
        if (!ReplaceItem<Bait>(ctx, bait))
            return Outcome::Fail(404, "no such bait: " + std::to_string(bait.BaitId));
    }
    return Outcome::Empty();
}

Outcome UpdateBaitGhostCaptured(RequestContext& ctx, const BaitToUpdate& request) {
    return UpdateOne<Bait>(ctx, request.Bait, "bait");
}

Outcome DeleteBaits(RequestContext& ctx, const BaitToRemove& request) {
    if (!RemoveItem<Bait>(ctx, request.BaitId)) return Outcome::Fail(404, "no such bait");
    return Outcome::Empty();
}

Outcome UpdateBoosterEndpoint(RequestContext& ctx, const BoosterToUpdate& request) {
    return UpdateOne<Booster>(ctx, request.Booster, "booster");
}

Outcome DeleteBooster(RequestContext& ctx, const BoosterToRemove& request) {
    if (!RemoveItem<Booster>(ctx, request.BoosterId)) return Outcome::Fail(404, "no such booster");
    return Outcome::Empty();
}

Outcome UpdateBottleEndpoint(RequestContext& ctx, const BottleToUpdate& request) {
    return UpdateOne<Bottle>(ctx, request.Bottle, "bottle");
}

Outcome AddBattleEndpoint(RequestContext& ctx, const AddBattle& request) {
    if (!request.Battle) return Outcome::Fail(400, "Battle is missing");
    if (CountRows(ctx, "battles") >= ctx.Settings.Limits.Battles) {
        return Outcome::Fail(409, "an account holds at most " +
                                      std::to_string(ctx.Settings.Limits.Battles) + " battles");
    }
    Battle battle = *request.Battle;
    battle.Gamer = ctx.Caller.Name;
    battle.GamerProfileId = ctx.Caller.Id;
    // The id is the row's; store first, then write the record with it.
    auto insert = ctx.Db.Prepare("INSERT INTO battles (account_id, body) VALUES (?1, '{}')");
    insert.Bind(1, ctx.Caller.Id).Run();
    battle.BattleId = static_cast<std::int32_t>(ctx.Db.LastInsertId());
    auto update = ctx.Db.Prepare("UPDATE battles SET body = ?1 WHERE id = ?2");
    update.Bind(1, ToJson(battle)).Bind(2, battle.BattleId).Run();
    return Outcome::Ok(ToJson(battle));
}

} // namespace skv::world
