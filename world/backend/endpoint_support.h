// Shared pieces of the backend endpoints: the outcome of one endpoint, the
// per-request context and the helpers that read and write stored records.
// Internal to world/backend.
#pragma once

#include "model/backend_records.h"
#include "model/call_sign.h"
#include "model/json.h"
#include "world/backend/backend_service.h"
#include "world/backend/sqlite_db.h"

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace skv::world {

// What an endpoint answers. Anything but 2xx rolls the transaction back.
struct Outcome {
    int Status = 200;
    std::string Body;
    int RetryAfterSeconds = 0;

    static Outcome Ok(std::string body) { return Outcome{200, std::move(body)}; }
    static Outcome Empty() { return Outcome{200, {}}; }
    static Outcome Fail(int status, std::string_view message);
    // The caller must wait before its password can be checked again.
    static Outcome Throttled(std::chrono::milliseconds wait);
    // The request needs a password hash: it runs again, whole, on the
    // password pool (nothing it did so far is kept).
    static Outcome NeedsSlowWork() { return Outcome{kSlowWork, {}}; }
    bool Succeeded() const { return Status >= 200 && Status < 300; }
    bool WantsSlowWork() const { return Status == kSlowWork; }

    static constexpr int kSlowWork = -1;
};

// The account a request proved it belongs to.
struct Account {
    std::int32_t Id = 0;
    std::string Name;
};

// Remembers, per account, a keyed digest of the last password that passed
// the slow hash, so a player's every request does not pay PBKDF2 again. The
// digest covers the stored hash too, and the key lives only in memory.
class PasswordCache {
public:
    PasswordCache();
    // True when `password` matches `storedHash`, from memory or by PBKDF2.
    bool Verify(std::int32_t accountId, const std::string& storedHash, const std::string& password);
    // True when `password` is the one remembered for the account (no PBKDF2).
    bool Remembered(std::int32_t accountId, const std::string& storedHash,
                    const std::string& password);
    void Remember(std::int32_t accountId, const std::string& storedHash,
                  const std::string& password);

private:
    std::string Digest(const std::string& storedHash, const std::string& password) const;
    std::string key_;
    std::mutex mutex_;
    std::unordered_map<std::int32_t, std::string> verified_;
};

struct RequestContext {
    SqliteDb& Db;
    const BackendSettings& Settings;
    PasswordCache& Passwords;
    std::string Peer;         // the client's address
    std::string Token;        // the session token of the request's header (a secret)
    bool SlowAllowed = false; // on the password pool: PBKDF2 may run
    Account Caller{};         // filled for account-bound requests
};

enum class PasswordVerdict { Right, Wrong, Throttled, NeedsSlowWork };

// Checks a password through the throttle and the cache, running PBKDF2 only
// when ctx.SlowAllowed; counts the outcome for the throttle. `trusted`: the
// caller proved the account's session token. On Throttled `wait` says how long.
PasswordVerdict CheckPassword(RequestContext& ctx, std::int32_t accountId,
                              const std::string& callSign, const std::string& storedHash,
                              const std::string& password, bool trusted,
                              std::chrono::milliseconds& wait);

// The account whose session token `token` is, if any.
std::optional<Account> AccountOfToken(SqliteDb& db, std::string_view token);

// What is stored to find an account by its token (the token itself is never stored).
std::string TokenDigest(std::string_view token);

// The NSPassword token of an account: keyed by the world's token key, so the
// database alone does not give it away.
std::string TokenFor(const BackendSettings& settings, std::int32_t accountId,
                     const std::string& nonce);

// Call signs are kept lower-cased (Unicode, as the client does: model/call_sign.h).
inline std::string LowerCallSign(std::string_view text) { return LowerCased(text); }

// The current UTC time as the model's date-time text.
std::string NowText();
DateTime NowUtc();

// "Level7" -> 7; nothing for any other text or a number outside 1..31.
std::optional<int> ParseLevel(std::string_view levelX);
// The weight a player of `level` needs for the next rank.
std::int32_t ThresholdForLevel(int level);

// Reads a stored record; a stored body that no longer parses is a bug.
template <typename T> T ReadStored(const std::string& body) {
    auto node = json::Parse(body);
    if (node.IsError())
        throw SqliteError(0, "stored record does not parse: " + node.GetError().Message);
    auto value = FromJsonNode<T>(node.Value());
    if (value.IsError())
        throw SqliteError(0, "stored record does not read: " + value.GetError().Message);
    return std::move(value).Value();
}

// The whole profile of an account with every list, as login returns it.
// `password` is put back as the profile's Password (the world keeps only its hash).
std::optional<SkelvoraGamerProfile> LoadProfile(RequestContext& ctx, std::int32_t accountId,
                                                const std::string& password);

// The account id of a call sign (already lower-cased), if any.
std::optional<std::int32_t> FindAccountId(SqliteDb& db, std::string_view name);

// Endpoints, one function each (account_endpoints.cpp, inventory_endpoints.cpp,
// message_endpoints.cpp, squad_endpoints.cpp).
Outcome RegisterSkelvoraGamer(RequestContext& ctx, const SkelvoraRegister& request);
Outcome LoginSkelvoraGamer(RequestContext& ctx, const SkelvoraLogin& request);
Outcome GetLeaderboard(RequestContext& ctx, const SkelvoraLogin& request);
Outcome UpdateScoreEndpoint(RequestContext& ctx, const UpdateScore& request);
Outcome UpdateWeightsEndpoint(RequestContext& ctx, const UpdateWeights& request);
Outcome AddAdsEndpoint(RequestContext& ctx, const AddAds& request);
Outcome AddBuyCoinsEndpoint(RequestContext& ctx, const AddBuyCoins& request);

Outcome AddBaitsEndpoint(RequestContext& ctx, const AddBaits& request);
Outcome AddBoostersEndpoint(RequestContext& ctx, const AddBoosters& request);
Outcome AddBottlesEndpoint(RequestContext& ctx, const AddBottles& request);
Outcome UpdateBaits(RequestContext& ctx, const BaitsToUpdate& request);
Outcome UpdateBaitGhostCaptured(RequestContext& ctx, const BaitToUpdate& request);
Outcome DeleteBaits(RequestContext& ctx, const BaitToRemove& request);
Outcome UpdateBoosterEndpoint(RequestContext& ctx, const BoosterToUpdate& request);
Outcome DeleteBooster(RequestContext& ctx, const BoosterToRemove& request);
Outcome UpdateBottleEndpoint(RequestContext& ctx, const BottleToUpdate& request);
Outcome AddBattleEndpoint(RequestContext& ctx, const AddBattle& request);

Outcome AddIncomingMessage(RequestContext& ctx, const AddNewIncomingMsg& request);
Outcome AddOutgoingMessage(RequestContext& ctx, const AddNewOutgoingMsg& request);
Outcome DeleteIncoming(RequestContext& ctx, const IncomingToRemove& request);
Outcome DeleteOutgoing(RequestContext& ctx, const OutgoingToRemove& request);

Outcome GetMyGroupInfo(RequestContext& ctx, const FindMyGroupInfo& request);
Outcome AddGroupBattleEndpoint(RequestContext& ctx, const AddGroupBattle& request);
Outcome CreateGroup(RequestContext& ctx, const SkelvoraCreateGroup& request);
Outcome SearchSkelovraGroups(RequestContext& ctx, const SkelvoraSearchGroup& request);
Outcome AddNewSkelvoraGroupMember(RequestContext& ctx, const NewGroupMember& request);
Outcome AdminRemoveMember(RequestContext& ctx, const AdminRemoveGroupMember& request);
Outcome AdminDisolveGroupEndpoint(RequestContext& ctx, const AdminDisolveGroup& request);
Outcome LeaveMyGroupInfo(RequestContext& ctx, const LeaveMyGroup& request);
Outcome GetNewMemberBio(RequestContext& ctx, const GetNewMemberInfo& request);

} // namespace skv::world
