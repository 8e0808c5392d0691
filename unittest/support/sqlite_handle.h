// Owners of an SQLite connection and statement, for the tests and benchmarks that read or
// make a spool beside the suite's own reader; each failure throws, naming the call.
#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <memory>

namespace test_support {

struct CloseDatabase {
  void operator()(sqlite3* database) const noexcept { sqlite3_close_v2(database); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// sqlite3_open_v2 with `flags` (SQLITE_OPEN_READONLY, or READWRITE | CREATE).
Database open_database(const std::filesystem::path& path, int flags);

Statement prepare(sqlite3* database, const char* sql);

// Runs `sql`, statements without results (a schema, a pragma, a transaction's bounds).
void execute(sqlite3* database, const char* sql);

}  // namespace test_support
