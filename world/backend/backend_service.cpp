// Request handling of the backend: the endpoint table, body parsing, the
// credential check, one transaction per request and the 4xx/5xx mapping.
#include "world/backend/backend_service.h"

#include "engine/base/log.h"
#include "world/backend/backend_schema.h"
#include "world/backend/endpoint_support.h"
#include "world/crypto_util.h"
#include "world/login_throttle.h"
#include "world/work_pool.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>
#include <tuple>

namespace skv::world {

namespace {

// Turns an HTTP request into a typed handler call and maps the result back to an HTTP reply.
// Handle picks an entry from the static table, parses the body and calls Impl::Run, which leases a
// connection and invokes the closure built by Make; that closure reads the record, identifies the
// caller, opens the transaction and runs the handler. A first run may not do a slow hash: when it
// would need one, the request is repeated from the start with slow work allowed. Runs share the
// connection pool, the password cache and the throttle held in Impl. Open must prepare the schema
// and accounts before any request is served.
enum class Tx { Write, Read, Own };
// Who a request comes from: its record says (the four credentials, or none
// needed: login, registration), or the session token of its header does.
enum class Caller { FromRecord, ByToken };

// Matched at compile time by field names alone, so a record with all four is authenticated
// whatever Caller its table entry states. A record lacking even one of them falls through to the
// Caller rule, where FromRecord means that no check is made before the handler.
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

// The four credentials of a record. Name and token are checked first: a
// record with a wrong token never costs a password hash.
Outcome Authenticate(RequestContext& ctx, std::int32_t id, const OptString& name,
                     const OptString& password, const OptString& token) {
    // One refusal serves an unknown id, a missing field and every kind of mismatch, so the reply
    // does not tell which credential was wrong.
    const Outcome refused = Outcome::Fail(401, "credentials do not match");
    if (id <= 0 || !name || !password || !token) return refused;
    std::string storedName;
    std::string storedHash;
    std::string nonce;
    {
        // The inner scope ends the statement before the password check, so no read stays open on
        // this connection while PBKDF2 runs.
        auto statement =
            ctx.Db.Prepare("SELECT name, password_hash, token_nonce FROM accounts WHERE id = ?1");
        statement.Bind(1, id);
        if (!statement.Step()) return refused;
        storedName = statement.Text(0);
        storedHash = statement.Text(1);
        nonce = statement.Text(2);
    }
    // Both comparisons finish before either result is acted on; returning after the name alone
    // would make the two failures differ in timing.
    const bool nameOk = SecureEquals(storedName, *name);
    const bool tokenOk = SecureEquals(TokenFor(ctx.Settings, id, nonce), *token);
    if (!nameOk || !tokenOk) return refused;
    std::chrono::milliseconds wait{0};
    // The token has matched by now, which is why `trusted` is passed as true. Calling this before
    // the token test would break that promise to the throttle.
    switch (CheckPassword(ctx, id, storedName, storedHash, *password, true, wait)) {
    case PasswordVerdict::Right:
        ctx.Caller = Account{id, storedName};
        return Outcome::Empty();
    case PasswordVerdict::Throttled:
        return Outcome::Throttled(wait);
    case PasswordVerdict::NeedsSlowWork:
        return Outcome::NeedsSlowWork();
    case PasswordVerdict::Wrong:
        break;
    }
    return refused;
}

struct Endpoint {
    // A view, not a copy: the text must outlive the table, as the string literals passed to Make
    // do.
    std::string_view Name;
    std::function<Outcome(RequestContext&, const json::Node&)> Run;
};

// Erases the record type: the closure knows how to read Request, so the table can hold handlers of
// different signatures behind one call. The checks run in a fixed order, 400 for the body, then
// 401 or 429 for the caller, and the handler sees only requests that passed them.
template <typename Request>
Endpoint Make(std::string_view name, Tx mode, Caller caller,
              Outcome (*handler)(RequestContext&, const Request&)) {
    return Endpoint{
        name, [handler, mode, caller](RequestContext& ctx, const json::Node& node) -> Outcome {
            (void)caller; // records with credentials never look at it
            auto parsed = FromJsonNode<Request>(node);
            if (parsed.IsError()) {
                return Outcome::Fail(400, "body is not a " + std::string(Request::kRecordName) +
                                              ": " + parsed.GetError().Message);
            }
            const Request& request = parsed.Value();
            if constexpr (WithCredentials<Request>) {
                // Outside the write transaction: the slow hash must not hold the lock.
                Outcome checked = Authenticate(ctx, request.GamerProfileId, request.GamerName,
                                               request.Password, request.NPassword);
                if (!checked.Succeeded()) return checked;
            } else if (caller == Caller::ByToken) {
                auto account = AccountOfToken(ctx.Db, ctx.Token);
                if (!account)
                    return Outcome::Fail(401,
                                         "this request needs the caller's session token "
                                         "(the NSPassword) in an Authorization: Bearer header");
                // Handlers of token requests take the acting account from here, since their
                // records carry no full set of credentials.
                ctx.Caller = *account;
            }
            // With Own the handler is called with no transaction open and has to begin and commit
            // whatever it needs itself.
            if (mode == Tx::Own) return handler(ctx, request);
            // Immediate takes SQLite's write lock at the start, so a busy database shows up before
            // the handler has read anything. A deferred transaction that reads first and writes
            // later can fail halfway, when it tries to upgrade its lock.
            SqliteTransaction transaction(ctx.Db, mode == Tx::Read ? TransactionMode::Deferred
                                                                   : TransactionMode::Immediate);
            Outcome outcome = handler(ctx, request);
            // Without Commit the transaction is undone when it goes out of scope. The slow-work
            // marker is -1, not 2xx, so a run that will be repeated leaves nothing behind.
            if (outcome.Succeeded()) transaction.Commit();
            return outcome;
        }};
}

const std::vector<Endpoint>& Endpoints() {
    // Built once, on first use, and never changed afterwards, so pointers to its entries stay
    // valid; deferred work in Handle depends on that.
    static const std::vector<Endpoint> table = {
        Make("RegisterSkelvoraGamer", Tx::Own, Caller::FromRecord, RegisterSkelvoraGamer),
        Make("LoginSkelvoraGamer", Tx::Read, Caller::FromRecord, LoginSkelvoraGamer),
        Make("GetMyGroupInfo", Tx::Read, Caller::ByToken, GetMyGroupInfo),
        Make("GetLeaderboard", Tx::Read, Caller::ByToken, GetLeaderboard),
        Make("UpdateScore", Tx::Write, Caller::FromRecord, UpdateScoreEndpoint),
        Make("UpdateWeights", Tx::Write, Caller::FromRecord, UpdateWeightsEndpoint),
        Make("AddAds", Tx::Write, Caller::FromRecord, AddAdsEndpoint),
        Make("AddBuyCoins", Tx::Write, Caller::FromRecord, AddBuyCoinsEndpoint),
        Make("AddBaits", Tx::Write, Caller::FromRecord, AddBaitsEndpoint),
        Make("AddBoosters", Tx::Write, Caller::FromRecord, AddBoostersEndpoint),
        Make("AddBottles", Tx::Write, Caller::FromRecord, AddBottlesEndpoint),
        Make("UpdateBaits", Tx::Write, Caller::FromRecord, UpdateBaits),
        Make("UpdateBaitGhostCaptured", Tx::Write, Caller::FromRecord, UpdateBaitGhostCaptured),
        Make("DeleteBaits", Tx::Write, Caller::FromRecord, DeleteBaits),
        Make("UpdateBooster", Tx::Write, Caller::FromRecord, UpdateBoosterEndpoint),
        Make("DeleteBooster", Tx::Write, Caller::FromRecord, DeleteBooster),
        Make("UpdateBottle", Tx::Write, Caller::FromRecord, UpdateBottleEndpoint),
        Make("AddBattle", Tx::Write, Caller::FromRecord, AddBattleEndpoint),
        Make("AddGroupBattle", Tx::Write, Caller::FromRecord, AddGroupBattleEndpoint),
        Make("CreateGroup", Tx::Write, Caller::ByToken, CreateGroup),
        Make("SearchSkelovraGroups", Tx::Read, Caller::ByToken, SearchSkelovraGroups),
        Make("AddNewSkelvoraGroupMember", Tx::Write, Caller::ByToken, AddNewSkelvoraGroupMember),
        Make("AdminRemoveMember", Tx::Write, Caller::ByToken, AdminRemoveMember),
        Make("AdminDisolveGroup", Tx::Write, Caller::ByToken, AdminDisolveGroupEndpoint),
        Make("LeaveMyGroupInfo", Tx::Write, Caller::ByToken, LeaveMyGroupInfo),
        Make("GetNewMemberBio", Tx::Read, Caller::ByToken, GetNewMemberBio),
        Make("AddIncomingMessage", Tx::Write, Caller::FromRecord, AddIncomingMessage),
        Make("AddOutgoingMessage", Tx::Write, Caller::FromRecord, AddOutgoingMessage),
        Make("DeleteIncoming", Tx::Write, Caller::FromRecord, DeleteIncoming),
        Make("DeleteOutgoing", Tx::Write, Caller::FromRecord, DeleteOutgoing),
    };
    return table;
}

bool IsJsonMediaType(std::string_view contentType) {
    // Parameters are ignored: "Application/JSON ; charset=utf-8" is cut to "Application/JSON ",
    // trimmed at the end and lower-cased to a match. With no semicolon, find gives npos and substr
    // keeps the whole text.
    const auto semicolon = contentType.find(';');
    std::string type(contentType.substr(0, semicolon));
    while (!type.empty() && std::isspace(static_cast<unsigned char>(type.back()))) type.pop_back();
    // The cast to unsigned char is required: tolower is undefined for negative values, which bytes
    // above 127 become where char is signed.
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type == "application/json";
}

HttpReplyOut ToReply(Outcome outcome, std::string_view logName) {
    HttpReplyOut reply;
    reply.Status = outcome.Status;
    reply.Body = std::move(outcome.Body);
    reply.RetryAfterSeconds = outcome.RetryAfterSeconds;
    reply.LogName = std::string(logName);
    // A reply without a body, such as Outcome::Empty, must not announce a content type.
    if (reply.Body.empty()) reply.ContentType.clear();
    return reply;
}

} // namespace

Outcome Outcome::Fail(int status, std::string_view message) {
    // The message can quote parser errors and therefore client text; JsonText adds the quotes and
    // escapes it, so the body stays valid JSON.
    return Outcome{status, "{\"error\":" + JsonText(message) + "}"};
}

Outcome Outcome::Throttled(std::chrono::milliseconds wait) {
    // Rounds up to whole seconds, so a client that obeys does not return too early: 1500 ms gives
    // 2499 / 1000 = 2. The lower bound of 1 covers a wait of 0, where 999 / 1000 is 0.
    const auto seconds = static_cast<int>(std::max<int64_t>(1, (wait.count() + 999) / 1000));
    Outcome outcome = Fail(429, "too many failed password checks; try again in " +
                                    std::to_string(seconds) + " s");
    outcome.RetryAfterSeconds = seconds;
    return outcome;
}

std::string TokenDigest(std::string_view token) {
    // Has to be deterministic, because AccountOfToken finds the row by equality. Changing the
    // prefix or the hash would orphan every digest already stored.
    return Sha256Hex("NSPassword\n" + std::string(token));
}

std::optional<Account> AccountOfToken(SqliteDb& db, std::string_view token) {
    // A request without a token header is turned away here, without a query.
    if (token.empty()) return std::nullopt;
    auto statement = db.Prepare("SELECT id, name FROM accounts WHERE token_digest = ?1");
    statement.Bind(1, TokenDigest(token));
    if (!statement.Step()) return std::nullopt;
    return Account{static_cast<std::int32_t>(statement.Int(0)), statement.Text(1)};
}

PasswordVerdict CheckPassword(RequestContext& ctx, std::int32_t accountId,
                              const std::string& callSign, const std::string& storedHash,
                              const std::string& password, bool trusted,
                              std::chrono::milliseconds& wait) {
    // Throttle must not be null here; Open guarantees it by installing its own when the settings
    // bring none.
    LoginThrottle& throttle = *ctx.Settings.Throttle;
    wait = throttle.Wait(callSign, ctx.Peer, trusted);
    // The throttle comes before the cache, so even a remembered password is refused while a wait
    // is running.
    if (wait.count() > 0) return PasswordVerdict::Throttled;
    if (ctx.Passwords.Remembered(accountId, storedHash, password)) {
        throttle.Succeeded(callSign, ctx.Peer);
        return PasswordVerdict::Right;
    }
    // Returns before anything is counted, so the repeat on the password pool records the attempt
    // exactly once.
    if (!ctx.SlowAllowed) return PasswordVerdict::NeedsSlowWork;
    if (!VerifyPassword(password, storedHash)) {
        throttle.Failed(callSign, ctx.Peer, trusted);
        return PasswordVerdict::Wrong;
    }
    // Only a password that has just passed the full hash is remembered; a wrong one leaves the
    // existing entry alone.
    ctx.Passwords.Remember(accountId, storedHash, password);
    throttle.Succeeded(callSign, ctx.Peer);
    return PasswordVerdict::Right;
}

DateTime NowUtc() {
    DateTime now = UtcNow();
    // Drops the part below one millisecond, so times made here carry whole milliseconds only.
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
    // Digits must be present, fill the rest of the text and not start with 0. "Level" and
    // "Level7x" fail, and "Level07" is refused so that each level has one spelling. An overflowing
    // number is caught through ec.
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.starts_with('0'))
        return std::nullopt;
    // A minus sign gets past from_chars, so "Level-3" parses as -3 and is stopped here, as is
    // "Level32".
    if (level < 1 || level > 31) return std::nullopt;
    return level;
}

// Sums 100 * k for k from 1 to level: level 1 gives 100, level 7 gives 100 * 7 * 8 / 2 = 2800 and
// level 31 gives 49600. The division is exact, because one of two neighbouring numbers is even.
std::int32_t ThresholdForLevel(int level) { return 100 * level * (level + 1) / 2; }

std::string TokenFor(const BackendSettings& settings, std::int32_t accountId,
                     const std::string& nonce) {
    // Recomputed from id and nonce whenever it is needed. The stored token_digest derives from
    // this text, so the format, key and nonce have to stay in step with it.
    return HmacHex(settings.TokenKey, "NSPassword:" + std::to_string(accountId) + ":" + nonce);
}

// Each cache draws its own key, so digests from one instance mean nothing to another and a restart
// begins with none remembered.
PasswordCache::PasswordCache() : key_(RandomHex(32)) {}

std::string PasswordCache::Digest(const std::string& storedHash,
                                  const std::string& password) const {
    std::string message = storedHash;
    // The zero byte marks where the hash ends; without it "ab" + "c" and "a" + "bc" would give the
    // same digest.
    message.push_back('\0');
    message += password;
    return HmacHex(key_, message);
}

bool PasswordCache::Remembered(std::int32_t accountId, const std::string& storedHash,
                               const std::string& password) {
    // Computed before locking, so the mutex covers just the map lookup. A changed stored hash
    // changes the digest, so an old entry stops matching without being removed.
    const std::string digest = Digest(storedHash, password);
    std::lock_guard lock(mutex_);
    auto found = verified_.find(accountId);
    return found != verified_.end() && SecureEquals(found->second, digest);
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
    // Runs with the mutex released, so one slow hash does not stall other accounts. Two threads
    // may both hash the same password; they then store the same digest, which does no harm.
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
    // Set only when the settings brought no throttle; Settings.Throttle then points to this
    // object, so both must live equally long.
    std::unique_ptr<LoginThrottle> OwnThrottle;

    // One request, whole; `slow`: on the password pool, where PBKDF2 may run.
    HttpReplyOut Run(const Endpoint& endpoint, const HttpRequestIn& request, const json::Node& node,
                     bool slow);
};

namespace {

// Accounts made before tokens were looked up by digest, and names lower-cased
// before the Unicode rule: brought up to date once, when the file is opened.
void BringAccountsUpToDate(SqliteDb& db, const BackendSettings& settings) {
    // One transaction covers all accounts: an error that is rethrown undoes the whole pass, and
    // the next opening starts it again.
    SqliteTransaction transaction(db);
    // Rows are collected first, so the SELECT is finished before the loop updates the table it
    // reads from.
    std::vector<std::tuple<std::int32_t, std::string, std::string, bool>> rows;
    {
        auto statement = db.Prepare("SELECT id, name, token_nonce, token_digest IS NULL "
                                    "FROM accounts");
        while (statement.Step())
            rows.emplace_back(static_cast<std::int32_t>(statement.Int(0)), statement.Text(1),
                              statement.Text(2), statement.Int(3) != 0);
    }
    for (const auto& [id, name, nonce, noDigest] : rows) {
        if (noDigest) {
            auto update = db.Prepare("UPDATE accounts SET token_digest = ?1 WHERE id = ?2");
            update.Bind(1, TokenDigest(TokenFor(settings, id, nonce))).Bind(2, id).Run();
        }
        const std::string lower = LowerCallSign(name);
        // Makes a repeated pass cheap: names already in lower case cause no write.
        if (lower == name) continue;
        try {
            auto rename = db.Prepare("UPDATE accounts SET name = ?1 WHERE id = ?2");
            rename.Bind(1, lower).Bind(2, id).Run();
        } catch (const SqliteError& e) {
            // A constraint failure undoes just its own UPDATE in SQLite, so earlier changes
            // survive and the loop can go on. If "Ana" and "ana" both exist, "Ana" keeps its
            // spelling.
            if (!e.IsConstraint()) throw;
            SKV_LOG_WARN("world backend: account {} keeps its name: its lower-cased form is taken",
                         id);
        }
    }
    transaction.Commit();
}

} // namespace

BackendService::BackendService(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
BackendService::~BackendService() = default;

// Prepares the database on a single connection that is closed before the pool opens, so pooled
// connections start on the finished schema. SqliteError from that stage becomes an Error return.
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
            BringAccountsUpToDate(*first, settings);
        } catch (const SqliteError& e) {
            return Error::From("cannot prepare the database " + databaseFile.string() + ": " +
                               e.what());
        }
    }
    SKV_TRY_ASSIGN(impl->Pool, SqlitePool::Open(databaseFile, settings.Connections));
    if (impl->Settings.Throttle == nullptr) {
        impl->OwnThrottle = std::make_unique<LoginThrottle>();
        impl->Settings.Throttle = impl->OwnThrottle.get();
    }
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
    // A missing Content-Type is accepted; only one that names another type is refused.
    if (!request.ContentType.empty() && !IsJsonMediaType(request.ContentType)) {
        return ToReply(Outcome::Fail(415, "the body must be application/json"), name);
    }
    auto node = json::Parse(request.Body);
    if (node.IsError())
        return ToReply(Outcome::Fail(400, "malformed JSON: " + node.GetError().Message), name);

    // The first try runs on the calling thread without permission to hash; remembered passwords
    // and requests that need none are answered here.
    HttpReplyOut reply = impl_->Run(*endpoint, request, node.Value(), false);
    if (reply.Status != Outcome::kSlowWork) return reply;
    // A password hash is needed: the whole request runs again on the password pool.
    if (impl_->Settings.PasswordPool == nullptr)
        return impl_->Run(*endpoint, request, node.Value(), true);
    auto later = std::make_shared<HttpDeferred>();
    later->Pool = impl_->Settings.PasswordPool;
    // The closure outlives this call, so it copies the request and parses the body again, as the
    // first tree is a local. It holds a plain pointer to Impl, so the service must outlive any
    // queued work.
    later->Work = [impl = impl_.get(), endpoint, request](const CancelCheck& cancelled) {
        // Asked once, before the work begins; a run already started goes on to its end.
        if (cancelled())
            return ToReply(Outcome::Fail(503, "the request was given up"), endpoint->Name);
        auto again = json::Parse(request.Body);
        if (again.IsError()) return ToReply(Outcome::Fail(400, "malformed JSON"), endpoint->Name);
        return impl->Run(*endpoint, request, again.Value(), true);
    };
    HttpReplyOut deferred;
    deferred.LogName = std::string(name);
    // This reply carries no answer yet: Later holds the work that will produce it.
    deferred.Later = std::move(later);
    return deferred;
}

HttpReplyOut BackendService::Impl::Run(const Endpoint& endpoint, const HttpRequestIn& request,
                                       const json::Node& node, bool slow) {
    const std::string_view name = endpoint.Name;
    // One connection serves the whole run, including the hash of a slow run, so concurrent runs
    // are bounded by the pool's size.
    auto lease = Pool->Acquire();
    // Filled by position, so the order must follow the fields of RequestContext. Caller stays at
    // its default until the endpoint's closure proves one.
    RequestContext ctx{*lease, Settings, Passwords, request.Peer, request.Token, slow};
    try {
        Outcome outcome = endpoint.Run(ctx, node);
        // The marker is not an HTTP status and must not reach ToReply; Handle looks for it and
        // starts the second run.
        if (outcome.WantsSlowWork()) {
            HttpReplyOut again;
            again.Status = Outcome::kSlowWork;
            return again;
        }
        return ToReply(std::move(outcome), name);
    } catch (const SqliteError& e) {
        if (e.IsConstraint())
            return ToReply(Outcome::Fail(409, "conflicts with stored data"), name);
        // The low byte holds the primary code, so extended forms match too: SQLITE_BUSY_SNAPSHOT
        // is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
        if ((e.Code() & 0xFF) == SQLITE_BUSY)
            return ToReply(Outcome::Fail(503, "database busy, try again"), name);
        // The details go to the log only; the client gets a fixed text that reveals no SQL.
        SKV_LOG_ERROR("world backend: {} failed: {}", name, e.what());
        return ToReply(Outcome::Fail(500, "internal error"), name);
    }
}

} // namespace skv::world
