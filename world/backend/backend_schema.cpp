// Schema steps. Never edit a released step: add a new one at the end.
#include "world/backend/backend_schema.h"

#include "world/backend/sqlite_db.h"

#include <array>
#include <string>

namespace skv::world {

namespace {

// Items keep the record as JSON beside the columns that queries need, so a
// stored item reads back exactly as it was written.
constexpr const char* kStep1 = R"sql(
CREATE TABLE accounts (
    id                INTEGER PRIMARY KEY AUTOINCREMENT,
    name              TEXT NOT NULL UNIQUE,
    email             TEXT,
    password_hash     TEXT NOT NULL,
    token_nonce       TEXT NOT NULL,
    score             INTEGER NOT NULL,
    level_x           TEXT NOT NULL,
    level_x_number    INTEGER NOT NULL,
    collected_weights INTEGER NOT NULL DEFAULT 0,
    threshold         INTEGER NOT NULL,
    rank_date         TEXT NOT NULL,
    created_at        TEXT NOT NULL
);
CREATE TABLE baits (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    item_id    INTEGER NOT NULL,
    price      INTEGER NOT NULL DEFAULT 0,
    body       TEXT NOT NULL,
    PRIMARY KEY (account_id, item_id)
);
CREATE TABLE boosters (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    item_id    INTEGER NOT NULL,
    price      INTEGER NOT NULL DEFAULT 0,
    body       TEXT NOT NULL,
    PRIMARY KEY (account_id, item_id)
);
CREATE TABLE bottles (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    item_id    INTEGER NOT NULL,
    price      INTEGER NOT NULL DEFAULT 0,
    body       TEXT NOT NULL,
    PRIMARY KEY (account_id, item_id)
);
CREATE TABLE chargers (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    item_id    INTEGER NOT NULL,
    body       TEXT NOT NULL,
    PRIMARY KEY (account_id, item_id)
);
CREATE TABLE tasers (
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    item_id    INTEGER NOT NULL,
    body       TEXT NOT NULL,
    PRIMARY KEY (account_id, item_id)
);
CREATE TABLE battles (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    body       TEXT NOT NULL
);
CREATE INDEX battles_by_account ON battles(account_id);
CREATE TABLE incoming_messages (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    body       TEXT NOT NULL
);
CREATE INDEX incoming_by_account ON incoming_messages(account_id);
CREATE TABLE outgoing_messages (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    body       TEXT NOT NULL
);
CREATE INDEX outgoing_by_account ON outgoing_messages(account_id);
CREATE TABLE coin_grants (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    kind       TEXT NOT NULL,
    symbol     TEXT,
    coins      INTEGER NOT NULL,
    granted_at TEXT NOT NULL
);
CREATE TABLE squads (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    name       TEXT NOT NULL UNIQUE COLLATE NOCASE,
    admin_id   INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    motto      TEXT,
    level_x    TEXT,
    battles    INTEGER NOT NULL DEFAULT 0,
    victories  INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL
);
CREATE TABLE squad_members (
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    squad_id   INTEGER NOT NULL REFERENCES squads(id) ON DELETE CASCADE,
    account_id INTEGER NOT NULL UNIQUE REFERENCES accounts(id) ON DELETE CASCADE,
    level_x    TEXT
);
CREATE INDEX members_by_squad ON squad_members(squad_id);
-- A squad holds at most seven members, whatever the caller checked.
CREATE TRIGGER squad_size_limit BEFORE INSERT ON squad_members
WHEN (SELECT COUNT(*) FROM squad_members WHERE squad_id = NEW.squad_id) >= 7
BEGIN
    SELECT RAISE(ABORT, 'squad is full');
END;
)sql";

// Callers of the squad calls and the leaderboard are found by their session
// token's digest (the token itself is never stored); existing accounts get
// theirs when the backend opens the file. Ids of new accounts are random, so
// the order of joining gets a column of its own (older ids counted up).
constexpr const char* kStep2 = R"sql(
ALTER TABLE accounts ADD COLUMN token_digest TEXT;
CREATE UNIQUE INDEX accounts_by_token ON accounts(token_digest);
ALTER TABLE accounts ADD COLUMN joined INTEGER;
UPDATE accounts SET joined = id;
)sql";

constexpr std::array kSteps = {kStep1, kStep2};

} // namespace

int BackendSchemaVersion() { return static_cast<int>(kSteps.size()); }

void MigrateBackendSchema(SqliteDb& db) {
    for (;;) {
        SqliteTransaction transaction(db);
        int version = 0;
        {
            auto statement = db.Prepare("PRAGMA user_version");
            if (statement.Step()) version = static_cast<int>(statement.Int(0));
        }
        if (version > BackendSchemaVersion()) {
            throw SqliteError(0, "the database has schema version " + std::to_string(version) +
                                     ", newer than this program's " +
                                     std::to_string(BackendSchemaVersion()));
        }
        if (version == BackendSchemaVersion()) return;
        db.Exec(kSteps[static_cast<size_t>(version)]);
        // PRAGMA takes no bound parameters; the value is our own integer.
        db.Exec("PRAGMA user_version = " + std::to_string(version + 1));
        transaction.Commit();
    }
}

} // namespace skv::world
