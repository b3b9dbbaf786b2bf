// SQLite connections, statements, transactions and the connection pool.
#include "world/backend/sqlite_db.h"

#include <sqlite3.h>

namespace skv::world {

namespace {

// How long SQLite keeps retrying on a file locked by another connection before it gives up with
// SQLITE_BUSY: 10000 ms is 10 seconds.
constexpr int kBusyTimeoutMs = 10000;

// The message is the connection's latest one, so this must run before anything else is called on
// `db`; without a connection the general text for the code is used.
[[noreturn]] void Throw(sqlite3* db, int code) {
    const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    throw SqliteError(code, std::string("sqlite: ") + message);
}

void Check(sqlite3* db, int code) {
    if (code != SQLITE_OK) Throw(db, code);
}

} // namespace

// Extended codes keep the primary code in their low byte: a unique violation is 2067 (0x813), and
// 0x813 & 0xFF gives 0x13, which is 19, SQLITE_CONSTRAINT. A plain 19 passes as well.
bool SqliteError::IsConstraint() const { return (code_ & 0xFF) == SQLITE_CONSTRAINT; }

// The handle belongs to the connection's cache, so it is reset for the next Prepare() of the same
// text and not finalized. A moved-from statement holds null and leaves the handle to its new
// owner.
SqliteStatement::~SqliteStatement() {
    if (statement_ == nullptr) return;
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

SqliteStatement& SqliteStatement::Bind(int index, int64_t value) {
    Check(sqlite3_db_handle(statement_), sqlite3_bind_int64(statement_, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, double value) {
    Check(sqlite3_db_handle(statement_), sqlite3_bind_double(statement_, index, value));
    return *this;
}

SqliteStatement& SqliteStatement::Bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so callers may bind a temporary such as
    // ToJson(item) and run the statement later.
    Check(sqlite3_db_handle(statement_),
          sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                              SQLITE_UTF8));
    return *this;
}

// An absent value is stored as NULL, which OptionalText() gives back as nullopt; an empty string
// stays an empty string.
SqliteStatement& SqliteStatement::Bind(int index, const std::optional<std::string>& value) {
    if (!value) return BindNull(index);
    return Bind(index, std::string_view(*value));
}

SqliteStatement& SqliteStatement::BindNull(int index) {
    Check(sqlite3_db_handle(statement_), sqlite3_bind_null(statement_, index));
    return *this;
}

bool SqliteStatement::Step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    Throw(sqlite3_db_handle(statement_), code);
}

// The result can be ignored: sqlite3_reset repeats the error of the last step, which Step() has
// already thrown.
void SqliteStatement::Reset() { sqlite3_reset(statement_); }

bool SqliteStatement::IsNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

int64_t SqliteStatement::Int(int column) const { return sqlite3_column_int64(statement_, column); }

double SqliteStatement::Double(int column) const {
    return sqlite3_column_double(statement_, column);
}

std::string SqliteStatement::Text(int column) const {
    const auto* text = sqlite3_column_text(statement_, column);
    if (text == nullptr) return {};
    // The byte count is asked for after the text, since fetching the text may convert the value;
    // using it keeps zero bytes inside the string.
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
}

std::optional<std::string> SqliteStatement::OptionalText(int column) const {
    if (IsNull(column)) return std::nullopt;
    return Text(column);
}

ErrorOr<std::unique_ptr<SqliteDb>> SqliteDb::Open(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(
        file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
        nullptr);
    // Wrapped before the code is checked, because a failed open usually still yields a handle that
    // has to be closed.
    std::unique_ptr<SqliteDb> db(new SqliteDb(raw));
    if (code != SQLITE_OK) {
        return Error::From("cannot open the database " + file.string() + ": " +
                           sqlite3_errstr(code));
    }
    try {
        sqlite3_busy_timeout(raw, kBusyTimeoutMs);
        sqlite3_extended_result_codes(raw, 1);
        // SQLite keeps this setting per connection, so it is repeated for each one opened;
        // deleting a squad relies on it to take the member rows along.
        db->Exec("PRAGMA foreign_keys = ON");
        db->Exec("PRAGMA journal_mode = WAL");
        db->Exec("PRAGMA synchronous = NORMAL");
    } catch (const SqliteError& e) {
        return Error::From("cannot set up the database " + file.string() + ": " + e.what());
    }
    return db;
}

SqliteDb::~SqliteDb() {
    // Statements go before the connection: sqlite3_close_v2 would otherwise keep it alive until
    // the last one is finalized.
    for (auto& [sql, statement] : cache_) sqlite3_finalize(statement);
    sqlite3_close_v2(db_);
}

void SqliteDb::Exec(const std::string& sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
    if (code != SQLITE_OK) {
        std::string text = message != nullptr ? message : sqlite3_errstr(code);
        // SQLite allocated the message, so it is copied into `text` and freed before the throw.
        sqlite3_free(message);
        throw SqliteError(code, "sqlite: " + text);
    }
}

// Looks the statement up by its exact SQL text. Entries stay until the connection closes, so
// values belong in bound parameters; SQL with values written into it would add an entry for each
// new value.
SqliteStatement SqliteDb::Prepare(const std::string& sql) {
    if (auto found = cache_.find(sql); found != cache_.end()) return SqliteStatement(found->second);
    sqlite3_stmt* statement = nullptr;
    Check(db_, sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()),
                                  SQLITE_PREPARE_PERSISTENT, &statement, nullptr));
    cache_.emplace(sql, statement);
    return SqliteStatement(statement);
}

int64_t SqliteDb::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int SqliteDb::Changes() const { return sqlite3_changes(db_); }

SqliteTransaction::SqliteTransaction(SqliteDb& db, TransactionMode mode) : db_(db) {
    db_.Exec(mode == TransactionMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqliteTransaction::~SqliteTransaction() {
    if (done_) return;
    try {
        db_.Exec("ROLLBACK");
    } catch (const SqliteError&) {
        // The transaction is already gone (SQLite rolls back on some errors itself).
    }
}

void SqliteTransaction::Commit() {
    db_.Exec("COMMIT");
    // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
    done_ = true;
}

ErrorOr<std::unique_ptr<SqlitePool>> SqlitePool::Open(const std::filesystem::path& file,
                                                      int connections) {
    auto pool = std::make_unique<SqlitePool>();
    // At least one connection is opened, since Acquire() on an empty pool would wait forever.
    for (int i = 0; i < std::max(connections, 1); ++i) {
        SKV_TRY_ASSIGN(auto db, SqliteDb::Open(file));
        pool->free_.push_back(std::move(db));
    }
    return pool;
}

// Blocks without a time limit until a connection is free. A thread that already holds a lease
// should not ask for a second: with every connection lent out that way, none comes back.
SqlitePool::Lease SqlitePool::Acquire() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return !free_.empty(); });
    auto db = std::move(free_.back());
    free_.pop_back();
    return Lease(*this, std::move(db));
}

SqlitePool::Lease::~Lease() {
    // A moved-from lease has no connection left to return.
    if (!db_) return;
    {
        std::lock_guard lock(pool_->mutex_);
        pool_->free_.push_back(std::move(db_));
    }
    // Notified after the lock is released, so the woken thread can take the mutex at once.
    pool_->available_.notify_one();
}

} // namespace skv::world
