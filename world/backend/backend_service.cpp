// Request handling of the backend: the endpoint table, body parsing, the
// credential check, one transaction per request and the 4xx/5xx mapping.
#include "world/backend/backend_service.h"

#include "engine/base/log.h"
#include "world/backend/backend_schema.h"
#include "world/backend/endpoint_support.h"
#include "world/crypto_util.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cctype>
#include <charconv>
#include <functional>

namespace skv::world {

namespace {

enum class Tx { Write, Read, Own };

template <typename Request>
concept WithCredentials = requires(Request r) {
    r.GamerProfileId;
    r.GamerName;
    r.Password;
    r.NPassword;
};

std::string JsonText(std::string_view text) {
    json::Writer writer(JsonStyle::Compact);
    writer.String(text);
    return writer.Take();
}

std::optional<Account> Authenticate(RequestContext& ctx, std::int32_t id, const OptString& name,
                                    const OptString& password, const OptString& token) {
    if (id <= 0 || !name || !password || !token) return std::nullopt;
    std::string storedName;
    std::string storedHash;
    std::string nonce;
    {
        auto statement =
            ctx.Db.Prepare("SELECT name, password_hash, token_nonce FROM accounts WHERE id = ?1");
        statement.Bind(1, id);
        if (!statement.Step()) return std::nullopt;
        storedName = statement.Text(0);
        storedHash = statement.Text(1);
        nonce = statement.Text(2);
    }
    // Check all four before answering, so a refusal says nothing about which one failed.
    const bool nameOk = SecureEquals(storedName, *name);
    const bool tokenOk = SecureEquals(TokenFor(ctx.Settings, id, nonce), *token);
    const bool passwordOk = ctx.Passwords.Verify(id, storedHash, *password);
    if (!nameOk || !tokenOk || !passwordOk) return std::nullopt;
    return Account{id, storedName};
}

struct Endpoint {
    std::string_view Name;
    std::function<Outcome(RequestContext&, const json::Node&)> Run;
};

template <typename Request>
Endpoint Make(std::string_view name, Tx mode, Outcome (*handler)(RequestContext&, const Request&)) {
    return Endpoint{
        name, [handler, mode](RequestContext& ctx, const json::Node& node) -> Outcome {
            auto parsed = FromJsonNode<Request>(node);
            if (parsed.IsError()) {
                return Outcome::Fail(400, "body is not a " + std::string(Request::kRecordName) +
                                              ": " + parsed.GetError().Message);
            }
            const Request& request = parsed.Value();
            if constexpr (WithCredentials<Request>) {
                // Outside the write transaction: the slow hash must not hold the lock.
                auto caller = Authenticate(ctx, request.GamerProfileId, request.GamerName,
                                           request.Password, request.NPassword);
                if (!caller) return Outcome::Fail(401, "credentials do not match");
                ctx.Caller = *caller;
            }
            if (mode == Tx::Own) return handler(ctx, request);
            SqliteTransaction transaction(ctx.Db, mode == Tx::Read ? TransactionMode::Deferred
                                                                   : TransactionMode::Immediate);
            Outcome outcome = handler(ctx, request);
            if (outcome.Succeeded()) transaction.Commit();
            return outcome;
        }};
}

const std::vector<Endpoint>& Endpoints() {
    static const std::vector<Endpoint> table = {
        Make("RegisterSkelvoraGamer", Tx::Own, RegisterSkelvoraGamer),
        Make("LoginSkelvoraGamer", Tx::Read, LoginSkelvoraGamer),
        Make("GetMyGroupInfo", Tx::Read, GetMyGroupInfo),
        Make("GetLeaderboard", Tx::Read, GetLeaderboard),
        Make("UpdateScore", Tx::Write, UpdateScoreEndpoint),
        Make("UpdateWeights", Tx::Write, UpdateWeightsEndpoint),
        Make("AddAds", Tx::Write, AddAdsEndpoint),
        Make("AddBuyCoins", Tx::Write, AddBuyCoinsEndpoint),
        Make("AddBaits", Tx::Write, AddBaitsEndpoint),
        Make("AddBoosters", Tx::Write, AddBoostersEndpoint),
        Make("AddBottles", Tx::Write, AddBottlesEndpoint),
        Make("UpdateBaits", Tx::Write, UpdateBaits),
        Make("UpdateBaitGhostCaptured", Tx::Write, UpdateBaitGhostCaptured),
        Make("DeleteBaits", Tx::Write, DeleteBaits),
        Make("UpdateBooster", Tx::Write, UpdateBoosterEndpoint),
        Make("DeleteBooster", Tx::Write, DeleteBooster),
        Make("UpdateBottle", Tx::Write, UpdateBottleEndpoint),
        Make("AddBattle", Tx::Write, AddBattleEndpoint),
        Make("AddGroupBattle", Tx::Write, AddGroupBattleEndpoint),
        Make("CreateGroup", Tx::Write, CreateGroup),
        Make("SearchSkelovraGroups", Tx::Read, SearchSkelovraGroups),
        Make("AddNewSkelvoraGroupMember", Tx::Write, AddNewSkelvoraGroupMember),
        Make("AdminRemoveMember", Tx::Write, AdminRemoveMember),
        Make("AdminDisolveGroup", Tx::Write, AdminDisolveGroupEndpoint),
        Make("LeaveMyGroupInfo", Tx::Write, LeaveMyGroupInfo),
        Make("GetNewMemberBio", Tx::Read, GetNewMemberBio),
        Make("AddIncomingMessage", Tx::Write, AddIncomingMessage),
        Make("AddOutgoingMessage", Tx::Write, AddOutgoingMessage),
        Make("DeleteIncoming", Tx::Write, DeleteIncoming),
        Make("DeleteOutgoing", Tx::Write, DeleteOutgoing),
    };
    return table;
}

bool IsJsonMediaType(std::string_view contentType) {
    const auto semicolon = contentType.find(';');
    std::string type(contentType.substr(0, semicolon));
    while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.pop_back();
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type == "application/json";
}

HttpReplyOut ToReply(Outcome outcome, std::string_view logName) {
    HttpReplyOut reply;
    reply.Status = outcome.Status;
    reply.Body = std::move(outcome.Body);
    reply.LogName = std::string(logName);
    if (reply.Body.empty()) reply.ContentType.clear();
    return reply;
}

} // namespace

Outcome Outcome::Fail(int status, std::string_view message) {
    return Outcome{status, "{\"error\":" + JsonText(message) + "}"};
}

std::string LowerCallSign(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

DateTime NowUtc() {
    DateTime now = UtcNow();
    now.Ticks -= now.Ticks % DateTime::kTicksPerMillisecond;
    now.Kind = DateTimeKind::Utc;
    return now;
}

std::string NowText() { return ToIso8601(NowUtc()); }

std::optional<int> ParseLevel(std::string_view levelX) {
    constexpr std::string_view kPrefix = "Level";
    if (!levelX.starts_with(kPrefix)) return std::nullopt;
    const auto digits = levelX.substr(kPrefix.size());
    int level = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), level);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.starts_with('0'))
        return std::nullopt;
    if (level < 1 || level > 31) return std::nullopt;
    return level;
}

std::int32_t ThresholdForLevel(int level) { return 100 * level * (level + 1) / 2; }

std::string TokenFor(const BackendSettings& settings, std::int32_t accountId,
                     const std::string& nonce) {
    return HmacHex(settings.TokenKey, "NSPassword:" + std::to_string(accountId) + ":" + nonce);
}

PasswordCache::PasswordCache() : key_(RandomHex(32)) {}

std::string PasswordCache::Digest(const std::string& storedHash,
                                  const std::string& password) const {
    std::string message = storedHash;
    message.push_back('\0');
    message += password;
    return HmacHex(key_, message);
}

bool PasswordCache::Verify(std::int32_t accountId, const std::string& storedHash,
                           const std::string& password) {
    const std::string digest = Digest(storedHash, password);
    {
        std::lock_guard lock(mutex_);
        if (auto found = verified_.find(accountId);
            found != verified_.end() && SecureEquals(found->second, digest)) {
            return true;
        }
    }
    if (!VerifyPassword(password, storedHash)) return false;
    std::lock_guard lock(mutex_);
    verified_[accountId] = digest;
    return true;
}

void PasswordCache::Remember(std::int32_t accountId, const std::string& storedHash,
                             const std::string& password) {
    const std::string digest = Digest(storedHash, password);
    std::lock_guard lock(mutex_);
    verified_[accountId] = digest;
}

struct BackendService::Impl {
    BackendSettings Settings;
    std::unique_ptr<SqlitePool> Pool;
    PasswordCache Passwords;
};

BackendService::BackendService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BackendService::~BackendService() = default;

ErrorOr<std::unique_ptr<BackendService>>
BackendService::Open(const std::filesystem::path& databaseFile, const BackendSettings& settings) {
    auto impl = std::make_unique<Impl>();
    impl->Settings = settings;
    {
        // Create the file private before SQLite opens it (it holds password hashes).
        SKV_TRY_ASSIGN(auto first, SqliteDb::Open(databaseFile));
        ::chmod(databaseFile.c_str(), 0600);
        try {
            MigrateBackendSchema(*first);
        } catch (const SqliteError& e) {
            return Error::From("cannot prepare the database " + databaseFile.string() + ": " +
                               e.what());
        }
    }
    SKV_TRY_ASSIGN(impl->Pool, SqlitePool::Open(databaseFile, settings.Connections));
    return std::unique_ptr<BackendService>(new BackendService(std::move(impl)));
}

std::vector<std::string_view> BackendService::EndpointNames() {
    std::vector<std::string_view> names;
    for (const auto& endpoint : Endpoints()) names.push_back(endpoint.Name);
    return names;
}

HttpReplyOut BackendService::Handle(const HttpRequestIn& request, std::string_view endpointName) {
    const Endpoint* endpoint = nullptr;
    for (const auto& candidate : Endpoints()) {
        if (candidate.Name == endpointName) endpoint = &candidate;
    }
    if (endpoint == nullptr)
        return ToReply(Outcome::Fail(404, "unknown endpoint"), "(unknown endpoint)");
    const std::string_view name = endpoint->Name;
    if (request.Method != "POST") {
        auto reply = ToReply(Outcome::Fail(405, "use POST"), name);
        reply.Allow = "POST";
        return reply;
    }
    if (!request.ContentType.empty() && !IsJsonMediaType(request.ContentType)) {
        return ToReply(Outcome::Fail(415, "the body must be application/json"), name);
    }
    auto node = json::Parse(request.Body);
    if (node.IsError())
        return ToReply(Outcome::Fail(400, "malformed JSON: " + node.GetError().Message), name);

    auto lease = impl_->Pool->Acquire();
    RequestContext ctx{*lease, impl_->Settings, impl_->Passwords, {}};
    try {
        return ToReply(endpoint->Run(ctx, node.Value()), name);
    } catch (const SqliteError& e) {
        if (e.IsConstraint())
            return ToReply(Outcome::Fail(409, "conflicts with stored data"), name);
        if ((e.Code() & 0xFF) == SQLITE_BUSY)
            return ToReply(Outcome::Fail(503, "database busy, try again"), name);
        SKV_LOG_ERROR("world backend: {} failed: {}", name, e.what());
        return ToReply(Outcome::Fail(500, "internal error"), name);
    }
}

} // namespace skv::world
