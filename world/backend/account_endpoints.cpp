// Accounts: registration, login, the leaderboard, coins, weights and ranks.
#include "world/backend/endpoint_support.h"

#include "world/backend/starter_inventory.h"
#include "world/crypto_util.h"
#include "world/login_throttle.h"

namespace skv::world {

namespace {

// These limits count bytes, since they are compared with std::string sizes. A 64-byte call sign
// holds 64 ASCII letters but only 32 two-byte ones.
constexpr size_t kMaxCallSign = 64;
constexpr size_t kMaxPassword = 256;
constexpr size_t kMaxEmail = 320;
constexpr int kLeaderboardRows = 100;

// Walks the text one character at a time: the lead byte gives the length and each byte after it
// must have the form 10xxxxxx. For "é" (C3 A9), C3 >> 5 is 6, so the length is 2, and A9 & C0 is
// 80, so i moves on by 2. Empty text passes.
bool ValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xE  ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        // Length 0 means a byte that cannot start a character, such as a stray continuation byte.
        // The second test stops a character cut off at the end, so the loop below never reads past
        // the text.
        if (length == 0 || i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

// Refuses call signs no client could have sent: the form's own rules first
// (with its messages), then control characters, bad UTF-8 and the length.
std::optional<std::string> CallSignProblem(std::string_view name) {
    if (std::string rule = CallSignError(name); !rule.empty()) return rule;
    if (name.size() > kMaxCallSign) return "call sign is longer than 64 bytes";
    if (!ValidUtf8(name)) return "call sign is not UTF-8 text";
    // The unsigned type matters: with a signed char, the bytes of multi-byte characters would be
    // negative, fall below 0x20 and be refused as control characters.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return "call sign has a control character";
    }
    return std::nullopt;
}

// Reads one account's stored records in the order the SQL gives. The query must select the JSON
// body as its first column and take the account id as ?1. An account without rows gets an empty
// list.
template <typename T>
std::vector<T> LoadList(SqliteDb& db, const std::string& sql, std::int32_t accountId) {
    std::vector<T> items;
    auto statement = db.Prepare(sql);
    statement.Bind(1, accountId);
    while (statement.Step()) items.push_back(ReadStored<T>(statement.Text(0)));
    return items;
}

} // namespace

namespace {

// Used by registration inside its write transaction, so an id found free there stays free until
// the insert.
bool AccountIdTaken(SqliteDb& db, std::int32_t id) {
    auto statement = db.Prepare("SELECT 1 FROM accounts WHERE id = ?1");
    statement.Bind(1, id);
    return statement.Step();
}

} // namespace

// Matches the name exactly as stored. Registration stores the LowerCallSign form, so callers must
// pass that form too or an existing account is not found. The column is UNIQUE, so one step is
// enough.
std::optional<std::int32_t> FindAccountId(SqliteDb& db, std::string_view name) {
    auto statement = db.Prepare("SELECT id FROM accounts WHERE name = ?1");
    statement.Bind(1, name);
    if (!statement.Step()) return std::nullopt;
    return static_cast<std::int32_t>(statement.Int(0));
}

// Builds the full profile from the account row and eight lists, or returns nullopt when the id has
// no row. The table holds only a hash, so the password in the answer is the one the caller passes
// in; this function does not check it.
std::optional<SkelvoraGamerProfile> LoadProfile(RequestContext& ctx, std::int32_t accountId,
                                                const std::string& password) {
    SkelvoraGamerProfile profile;
    {
        // The numbers passed to the column readers below follow this SELECT's order, from name at
        // 0 to level_x_number at 8. Change both together.
        auto statement = ctx.Db.Prepare("SELECT name, email, score, token_nonce, level_x, "
                                        "collected_weights, threshold, rank_date, "
                                        "level_x_number FROM accounts WHERE id = ?1");
        statement.Bind(1, accountId);
        if (!statement.Step()) return std::nullopt;
        profile.GamerProfileId = accountId;
        profile.GamerName = statement.Text(0);
        profile.Password = password;
        profile.Email = statement.OptionalText(1);
        profile.Score = static_cast<std::int32_t>(statement.Int(2));
        // The token is not stored. It is derived again from the id and the nonce, the same way
        // registration derived it for token_digest, so the two must keep using the same inputs.
        profile.NSPassword = TokenFor(ctx.Settings, accountId, statement.Text(3));
        profile.LevelX = statement.Text(4);
        profile.CollectedWeights = static_cast<std::int32_t>(statement.Int(5));
        profile.LevelWeightsThreashold = static_cast<std::int32_t>(statement.Int(6));
        // A stored date that does not parse leaves RankDate at its default instead of failing the
        // whole profile.
        if (auto rankDate = ParseIso8601(statement.Text(7)); rankDate)
            profile.RankDate = rankDate.Value();
        profile.LevelXNumber = static_cast<std::int32_t>(statement.Int(8));
        profile.GameServerIP = ctx.Settings.GameServerIp;
    }
    auto& db = ctx.Db;
    profile.Baits = LoadList<Bait>(
        db, "SELECT body FROM baits WHERE account_id = ?1 ORDER BY item_id", accountId);
    profile.Boosters = LoadList<Booster>(
        db, "SELECT body FROM boosters WHERE account_id = ?1 ORDER BY item_id", accountId);
    profile.Bottles = LoadList<Bottle>(
        db, "SELECT body FROM bottles WHERE account_id = ?1 ORDER BY item_id", accountId);
    profile.Chargers = LoadList<Charger>(
        db, "SELECT body FROM chargers WHERE account_id = ?1 ORDER BY item_id", accountId);
    profile.Tasers = LoadList<Taser>(
        db, "SELECT body FROM tasers WHERE account_id = ?1 ORDER BY item_id", accountId);
    profile.Battles = LoadList<Battle>(
        db, "SELECT body FROM battles WHERE account_id = ?1 ORDER BY id", accountId);
    profile.IncomingMessages = LoadList<IncomingMessage>(
        db, "SELECT body FROM incoming_messages WHERE account_id = ?1 ORDER BY id", accountId);
    profile.OutgoingMessages = LoadList<OutgoingMessage>(
        db, "SELECT body FROM outgoing_messages WHERE account_id = ?1 ORDER BY id", accountId);
    return profile;
}

// Cheap checks come first, then the hash, then one transaction that writes the account, and last a
// read of the finished profile. Nothing is written before the SlowAllowed test, so a call that
// ends in NeedsSlowWork can be run again from the start.
Outcome RegisterSkelvoraGamer(RequestContext& ctx, const SkelvoraRegister& request) {
    if (!request.UserName) return Outcome::Fail(400, "UserName is missing");
    if (auto problem = CallSignProblem(*request.UserName)) return Outcome::Fail(400, *problem);
    if (!request.Password || request.Password->empty())
        return Outcome::Fail(400, "Password must not be empty");
    if (request.Password->size() > kMaxPassword)
        return Outcome::Fail(400, "Password must be at most 256 bytes long");
    if (request.email && request.email->size() > kMaxEmail)
        return Outcome::Fail(400, "email is too long");
    const std::string name = LowerCallSign(*request.UserName);
    // Turns down a taken name before the cost of a hash. It does not reserve the name, hence the
    // second look inside the transaction.
    if (FindAccountId(ctx.Db, name)) return Outcome::Fail(409, "call sign is taken");
    if (!ctx.SlowAllowed) return Outcome::NeedsSlowWork();

    // The slow hash runs before the write lock is taken.
    const std::string hash = HashPassword(*request.Password, ctx.Settings.PasswordHashIterations);
    const std::string nonce = RandomHex(16);
    const std::string now = NowText();

    // Declared outside the block because the id is still needed after the commit.
    std::int32_t id = 0;
    {
        SqliteTransaction transaction(ctx.Db);
        // Another registration may have taken the name while the hash was running. Returning here
        // leaves the transaction uncommitted.
        if (FindAccountId(ctx.Db, name)) return Outcome::Fail(409, "call sign is taken");
        // A random id: profile ids travel in records and must not be guessable.
        do {
            id = RandomId();
        } while (AccountIdTaken(ctx.Db, id));
        // ?9 fills both rank_date and created_at, so a new account's rank dates from its creation.
        // The subquery numbers accounts by joining: 1 in an empty table, otherwise the highest
        // number plus one. The leaderboard breaks ties with it.
        auto insert = ctx.Db.Prepare(
            "INSERT INTO accounts (id, name, email, password_hash, token_nonce, token_digest, "
            "score, level_x, level_x_number, collected_weights, threshold, rank_date, created_at, "
            "joined) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 'Level1', 1, 0, ?8, ?9, ?9, "
            "(SELECT COALESCE(MAX(joined), 0) + 1 FROM accounts))");
        insert.Bind(1, id).Bind(2, name).Bind(3, request.email).Bind(4, hash).Bind(5, nonce);
        // The digest covers a token made from the id, so the id must be settled before this point.
        insert.Bind(6, TokenDigest(TokenFor(ctx.Settings, id, nonce)));
        insert.Bind(7, ctx.Settings.StartingCoins).Bind(8, ThresholdForLevel(1)).Bind(9, now);
        insert.Run();
        // Runs after the insert because item rows refer to the account, and before the commit so
        // that the account and its starting items appear together or not at all.
        if (ctx.Settings.StarterInventory) SeedStarterInventory(ctx.Db, id, name);
        transaction.Commit();
    }
    // Waits for the commit, so no password is remembered for an account that was never stored.
    ctx.Passwords.Remember(id, hash, *request.Password);
    ctx.Settings.Throttle->Succeeded(name, ctx.Peer);

    // One read transaction gives the account row and its lists from the same snapshot, even if
    // another connection writes in between. It changes nothing, so it needs no commit.
    SqliteTransaction reading(ctx.Db, TransactionMode::Deferred);
    auto profile = LoadProfile(ctx, id, *request.Password);
    if (!profile) return Outcome::Fail(500, "internal error");
    return Outcome::Ok(ToJson(*profile));
}

// Missing fields, an unknown name and a wrong password share one status and text. Like
// registration, the call may answer NeedsSlowWork when a hash is needed and SlowAllowed is off.
Outcome LoginSkelvoraGamer(RequestContext& ctx, const SkelvoraLogin& request) {
    constexpr std::string_view kRefused = "no such call sign or wrong password";
    if (!request.UserName || !request.Password) return Outcome::Fail(401, kRefused);
    const std::string name = LowerCallSign(*request.UserName);
    auto statement = ctx.Db.Prepare("SELECT id, password_hash FROM accounts WHERE name = ?1");
    statement.Bind(1, name);
    if (!statement.Step()) {
        statement.Reset();
        std::chrono::milliseconds wait{0};
        // The wait is checked before hashing, so a throttled caller costs no slow work.
        if (wait = ctx.Settings.Throttle->Wait(name, ctx.Peer, false); wait.count() > 0)
            return Outcome::Throttled(wait);
        if (!ctx.SlowAllowed) return Outcome::NeedsSlowWork();
        // Spend the same time as a wrong password, so the answer does not tell which it was.
        (void)HashPassword(*request.Password, ctx.Settings.PasswordHashIterations);
        ctx.Settings.Throttle->Failed(name, ctx.Peer, false);
        return Outcome::Fail(401, kRefused);
    }
    const auto id = static_cast<std::int32_t>(statement.Int(0));
    const std::string hash = statement.Text(1);
    // The id and hash are copied out first, because Reset drops the current row. Resetting here
    // also keeps the read from staying open during the password check.
    statement.Reset();
    // The header's token, when it is this account's, makes the caller its owner.
    const auto byToken = AccountOfToken(ctx.Db, ctx.Token);
    // A valid token of some other account does not count: its id must match the name being logged
    // in.
    const bool trusted = byToken && byToken->Id == id;
    std::chrono::milliseconds wait{0};
    switch (CheckPassword(ctx, id, name, hash, *request.Password, trusted, wait)) {
    case PasswordVerdict::Throttled:
        return Outcome::Throttled(wait);
    case PasswordVerdict::NeedsSlowWork:
        return Outcome::NeedsSlowWork();
    case PasswordVerdict::Wrong:
        return Outcome::Fail(401, kRefused);
    case PasswordVerdict::Right:
        break;
    }
    auto profile = LoadProfile(ctx, id, *request.Password);
    // The account can disappear between the two reads; the answer is then the same as for an
    // unknown name.
    if (!profile) return Outcome::Fail(401, kRefused);
    return Outcome::Ok(ToJson(*profile));
}

// Sorts by level_x_number because the text form would put "Level10" before "Level2". Accounts
// without battles count 0 and still appear, and an empty table gives an empty list.
Outcome GetLeaderboard(RequestContext& ctx, const SkelvoraLogin&) {
    // Highest rank first, then weight collected, then battles; ties by age of the account.
    auto statement = ctx.Db.Prepare("SELECT a.name, a.level_x, (SELECT COUNT(*) FROM battles b "
                                    "WHERE b.account_id = a.id) AS fought "
                                    "FROM accounts a ORDER BY a.level_x_number DESC, "
                                    "a.collected_weights DESC, fought DESC, a.joined ASC "
                                    "LIMIT ?1");
    statement.Bind(1, kLeaderboardRows);
    std::vector<LeaderBoard> rows;
    while (statement.Step()) {
        LeaderBoard row;
        row.GamerName = statement.Text(0);
        row.LevelX = statement.Text(1);
        row.NoOfBattles = static_cast<std::int32_t>(statement.Int(2));
        rows.push_back(std::move(row));
    }
    return Outcome::Ok(ToJson(rows));
}

// Sets the balance to the given value rather than adding to it, so repeating a request changes
// nothing more. The row comes from the authenticated caller's id, not from the request.
Outcome UpdateScoreEndpoint(RequestContext& ctx, const UpdateScore& request) {
    if (request.NewScore < 0) return Outcome::Fail(400, "NewScore must not be negative");
    auto statement = ctx.Db.Prepare("UPDATE accounts SET score = ?1 WHERE id = ?2");
    statement.Bind(1, request.NewScore).Bind(2, ctx.Caller.Id).Run();
    return Outcome::Empty();
}

Outcome UpdateWeightsEndpoint(RequestContext& ctx, const UpdateWeights& request) {
    if (request.NewWeight < 0) return Outcome::Fail(400, "NewWeight must not be negative");
    // A missing level and one that does not parse both end as nullopt and get the same answer.
    const auto level = request.NewLevel ? ParseLevel(*request.NewLevel) : std::nullopt;
    if (!level) return Outcome::Fail(400, "NewLevel must be Level1 to Level31");
    const std::int32_t threshold = ThresholdForLevel(*level);
    {
        // The rank date moves only when the rank does.
        auto statement =
            ctx.Db.Prepare("UPDATE accounts SET collected_weights = ?1, threshold = ?2, "
                           "rank_date = CASE WHEN level_x = ?3 THEN rank_date ELSE ?4 END, level_x "
                           "= ?3, level_x_number = ?5 "
                           "WHERE id = ?6");
        // SQL evaluates the right-hand sides against the old row, so the CASE compares the
        // previous level although the same statement replaces it. Level3 sent again keeps its
        // date; Level3 to Level4 takes the current time.
        statement.Bind(1, request.NewWeight)
            .Bind(2, threshold)
            .Bind(3, *request.NewLevel)
            .Bind(4, NowText());
        statement.Bind(5, *level).Bind(6, ctx.Caller.Id).Run();
    }
    // Squad members carry their own copy of the level. The update touches only the caller's row in
    // the named squad; if the caller is not in it, or no such squad exists, no row matches and the
    // call still succeeds.
    if (request.GroupName) {
        auto statement = ctx.Db.Prepare(
            "UPDATE squad_members SET level_x = ?1 WHERE account_id = ?2 AND squad_id IN "
            "(SELECT id FROM squads WHERE name = ?3)");
        statement.Bind(1, *request.NewLevel)
            .Bind(2, ctx.Caller.Id)
            .Bind(3, *request.GroupName)
            .Run();
    }
    NewThreashold answer;
    answer.Threashold = threshold;
    return Outcome::Ok(ToJson(answer));
}

namespace {

// Shared by the two grant calls. Each call adds a row, so a repeated request is recorded twice,
// and zero coins are accepted. A symbol of nullopt is stored as NULL.
Outcome RecordCoins(RequestContext& ctx, std::string_view kind, const OptString& symbol,
                    std::int32_t coins) {
    if (coins < 0) return Outcome::Fail(400, "Coins must not be negative");
    // A record of what was granted; the balance itself arrives through UpdateScore.
    auto statement = ctx.Db.Prepare("INSERT INTO coin_grants (account_id, kind, symbol, coins, "
                                    "granted_at) VALUES (?1, ?2, ?3, ?4, ?5)");
    statement.Bind(1, ctx.Caller.Id)
        .Bind(2, kind)
        .Bind(3, symbol)
        .Bind(4, coins)
        .Bind(5, NowText())
        .Run();
    return Outcome::Empty();
}

} // namespace

Outcome AddAdsEndpoint(RequestContext& ctx, const AddAds& request) {
    return RecordCoins(ctx, "ads", std::nullopt, request.Coins);
}

Outcome AddBuyCoinsEndpoint(RequestContext& ctx, const AddBuyCoins& request) {
    if (!request.CoinsSymbol || request.CoinsSymbol->empty())
        return Outcome::Fail(400, "CoinsSymbol is missing");
    return RecordCoins(ctx, "purchase", request.CoinsSymbol, request.Coins);
}

} // namespace skv::world
