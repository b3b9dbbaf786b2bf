// The backend database schema and its migrations (PRAGMA user_version counts them).
#pragma once

namespace skv::world {

class SqliteDb;

// The schema version this program writes.
int BackendSchemaVersion();

// Brings the database up to BackendSchemaVersion(), one transaction per step.
// Throws SqliteError when a step fails (that step is rolled back), or when
// the file was written by a newer program.
void MigrateBackendSchema(SqliteDb& db);

} // namespace skv::world
