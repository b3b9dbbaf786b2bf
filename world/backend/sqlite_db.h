// A thin SQLite layer: prepared (cached) statements with bound parameters,
// immediate transactions and a pool of connections for the server threads.
// SQLite errors raise SqliteError; the request boundary catches it and rolls back.
#pragma once

#include "engine/base/error.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace skv::world {

class SqliteError : public std::runtime_error {
public:
    SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
    int Code() const { return code_; }
    bool IsConstraint() const;

private:
    int code_;
};

// One statement in use. Parameters are numbered from 1, columns from 0.
// Resets itself (bindings cleared) when it goes out of scope.
class SqliteStatement {
public:
    explicit SqliteStatement(sqlite3_stmt* statement) : statement_(statement) {}
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement(SqliteStatement&& other) noexcept : statement_(other.statement_) {
        other.statement_ = nullptr;
    }
    ~SqliteStatement();

    SqliteStatement& Bind(int index, int64_t value);
    SqliteStatement& Bind(int index, int value) { return Bind(index, static_cast<int64_t>(value)); }
    SqliteStatement& Bind(int index, double value);
    SqliteStatement& Bind(int index, std::string_view value);
    SqliteStatement& Bind(int index, const char* value) {
        return Bind(index, std::string_view(value));
    }
    SqliteStatement& Bind(int index, const std::string& value) {
        return Bind(index, std::string_view(value));
    }
    SqliteStatement& Bind(int index, const std::optional<std::string>& value);
    SqliteStatement& BindNull(int index);

    // Advances to the next row; false when done.
    bool Step();
    // Runs a statement that returns no rows.
    void Run() {
        while (Step()) {
        }
    }

    // Makes the statement ready to run again (bindings are kept until rebound).
    void Reset();

    bool IsNull(int column) const;
    int64_t Int(int column) const;
    double Double(int column) const;
    std::string Text(int column) const;
    std::optional<std::string> OptionalText(int column) const;

private:
    sqlite3_stmt* statement_;
};

class SqliteDb {
public:
    // Opens (creating) the database file with foreign keys on, WAL journal
    // and a busy timeout.
    static ErrorOr<std::unique_ptr<SqliteDb>> Open(const std::filesystem::path& file);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    void Exec(const std::string& sql);
    // A cached statement for `sql`; never hold two at once for the same text.
    SqliteStatement Prepare(const std::string& sql);
    int64_t LastInsertId() const;
    int Changes() const;

private:
    explicit SqliteDb(sqlite3* db) : db_(db) {}
    sqlite3* db_;
    std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

enum class TransactionMode { Immediate, Deferred };

// BEGIN IMMEDIATE (takes the write lock at once) or BEGIN (readers) on
// construction; rolls back unless Commit() ran.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDb& db, TransactionMode mode = TransactionMode::Immediate);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void Commit();

private:
    SqliteDb& db_;
    bool done_ = false;
};

// A fixed set of connections to one file; a request borrows one for its
// whole transaction.
class SqlitePool {
public:
    static ErrorOr<std::unique_ptr<SqlitePool>> Open(const std::filesystem::path& file,
                                                     int connections);

    class Lease {
    public:
        Lease(SqlitePool& pool, std::unique_ptr<SqliteDb> db) : pool_(&pool), db_(std::move(db)) {}
        Lease(Lease&&) = default;
        ~Lease();
        SqliteDb& operator*() { return *db_; }
        SqliteDb* operator->() { return db_.get(); }

    private:
        SqlitePool* pool_;
        std::unique_ptr<SqliteDb> db_;
    };

    Lease Acquire();

private:
    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<SqliteDb>> free_;
};

} // namespace skv::world
