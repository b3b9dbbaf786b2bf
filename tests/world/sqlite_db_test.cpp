// The SQLite layer and the backend schema: transactions, foreign keys, WAL,
// bound parameters and migrations.
#include "world/backend/sqlite_db.h"

#include "integration/world_harness.h"
#include "world/backend/backend_schema.h"

#include <gtest/gtest.h>

namespace skv::world {
namespace {

// Opens a database on a new file in a temporary directory, creates a parent and a child table, and
// checks the outcome of each statement by counting or reading back rows. The fixture's tests share
// that open handle but start from empty tables, since SetUp runs anew for each. The BackendSchema
// tests at the end do without the fixture: they open their own file and let MigrateBackendSchema
// create the tables.
class SqliteDbTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = SqliteDb::Open(dir_.Path() / "test.db");
        ASSERT_FALSE(opened.IsError()) << opened.GetError().Message;
        db_ = std::move(opened.Value());
        db_->Exec("CREATE TABLE parent (id INTEGER PRIMARY KEY, name TEXT);"
                  "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL "
                  "REFERENCES parent(id))");
    }

    // The table name is joined into the SQL because a parameter can stand only for a value, not
    // for a name; callers pass literals. COUNT(*) yields one row even for an empty table, so Step
    // needs no check here.
    int64_t Count(const std::string& table) {
        auto statement = db_->Prepare("SELECT COUNT(*) FROM " + table);
        statement.Step();
        return statement.Int(0);
    }

    // Declared before db_ and so destroyed after it: the database is closed before its directory
    // goes.
    testing::TempDir dir_;
    std::unique_ptr<SqliteDb> db_;
};

TEST_F(SqliteDbTest, UncommittedTransactionRollsBack) {
    {
        // Leaving the block without Commit is what rolls the insert back.
        SqliteTransaction transaction(*db_);
        db_->Prepare("INSERT INTO parent (name) VALUES (?1)").Bind(1, "kept?").Run();
    }
    EXPECT_EQ(Count("parent"), 0);
    {
        SqliteTransaction transaction(*db_);
        db_->Prepare("INSERT INTO parent (name) VALUES (?1)").Bind(1, "kept").Run();
        transaction.Commit();
    }
    EXPECT_EQ(Count("parent"), 1);
}

TEST_F(SqliteDbTest, ForeignKeysAreEnforced) {
    // SQLite leaves foreign keys off by default, so the insert fails only if opening the database
    // turned them on. The catch, rather than EXPECT_THROW, lets the kind of error be checked too.
    try {
        db_->Prepare("INSERT INTO child (parent_id) VALUES (?1)").Bind(1, 42).Run();
        FAIL() << "a child without its parent was stored";
    } catch (const SqliteError& e) {
        EXPECT_TRUE(e.IsConstraint()) << e.what();
    }
    EXPECT_EQ(Count("child"), 0);
}

TEST_F(SqliteDbTest, JournalIsWal) {
    auto statement = db_->Prepare("PRAGMA journal_mode");
    ASSERT_TRUE(statement.Step());
    EXPECT_EQ(statement.Text(0), "wal");
}

TEST_F(SqliteDbTest, BoundTextIsDataNotSql) {
    // Pasted into the statement, the quote would end the literal and the DROP would run.
    const std::string hostile = "x'); DROP TABLE parent; --";
    db_->Prepare("INSERT INTO parent (name) VALUES (?1)").Bind(1, hostile).Run();
    auto statement = db_->Prepare("SELECT name FROM parent");
    ASSERT_TRUE(statement.Step());
    EXPECT_EQ(statement.Text(0), hostile);
    EXPECT_EQ(Count("parent"), 1);
}

TEST_F(SqliteDbTest, CachedStatementRunsAgainAfterReset) {
    auto statement = db_->Prepare("INSERT INTO parent (name) VALUES (?1)");
    for (const char* name : {"a", "b", "c"}) {
        statement.Bind(1, name).Run();
        // SQLite refuses new bindings on a statement that has been stepped until it is reset.
        statement.Reset();
    }
    EXPECT_EQ(Count("parent"), 3);
}

TEST(BackendSchema, MigratesOnceAndRefusesANewerFile) {
    testing::TempDir dir;
    auto opened = SqliteDb::Open(dir.Path() / "world.db");
    ASSERT_FALSE(opened.IsError());
    auto& db = *opened.Value();
    MigrateBackendSchema(db);
    MigrateBackendSchema(db); // a second start changes nothing
    {
        auto statement = db.Prepare("PRAGMA user_version");
        ASSERT_TRUE(statement.Step());
        EXPECT_EQ(statement.Int(0), BackendSchemaVersion());
    }
    db.Exec("PRAGMA user_version = " + std::to_string(BackendSchemaVersion() + 1));
    EXPECT_THROW(MigrateBackendSchema(db), SqliteError);
}

TEST(BackendSchema, SquadTableHoldsAtMostSevenMembers) {
    testing::TempDir dir;
    auto opened = SqliteDb::Open(dir.Path() / "world.db");
    ASSERT_FALSE(opened.IsError());
    auto& db = *opened.Value();
    MigrateBackendSchema(db);
    // Eight accounts for seven places, so the last insert below names an existing account and
    // fails on the squad's size, not on a missing one.
    for (int i = 1; i <= 8; ++i) {
        db.Prepare("INSERT INTO accounts (name, password_hash, token_nonce, score, level_x, "
                   "level_x_number, "
                   "threshold, rank_date, created_at) VALUES (?1, 'h', 'n', 0, 'Level1', 1, 100, "
                   "'d', 'd')")
            .Bind(1, "p" + std::to_string(i))
            .Run();
    }
    db.Exec("INSERT INTO squads (name, admin_id, created_at) VALUES ('s', 1, 'd')");
    for (int i = 1; i <= 7; ++i) {
        db.Prepare("INSERT INTO squad_members (squad_id, account_id) VALUES (1, ?1)")
            .Bind(1, i)
            .Run();
    }
    EXPECT_THROW(db.Prepare("INSERT INTO squad_members (squad_id, account_id) VALUES (1, 8)").Run(),
                 SqliteError);
}

} // namespace
} // namespace skv::world
