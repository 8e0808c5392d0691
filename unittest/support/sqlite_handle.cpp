/*
 * Opens SQLite databases, prepares statements and runs SQL, turning failures into
 * std::runtime_error with SQLite's message.
 */
#include "unittest/support/sqlite_handle.h"

#include <stdexcept>
#include <string>

namespace test_support {

Database open_database(const std::filesystem::path& path, int flags) {
  sqlite3* raw = nullptr;
  const int result = sqlite3_open_v2(path.string().c_str(), &raw, flags, nullptr);
  // Wrapped before the check because a failed open can still hand back a handle; it is null when
  // SQLite had no memory for one, hence sqlite3_errstr below.
  Database database(raw);
  if (result != SQLITE_OK) {
    throw std::runtime_error("sqlite3_open_v2 " + path.string() + ": " +
                             (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(result)));
  }
  return database;
}

// Only the first statement in `sql` is compiled; text after it is ignored.
Statement prepare(sqlite3* database, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(database, sql, -1, &raw, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("sqlite3_prepare_v2 ") + sql + ": " +
                             sqlite3_errmsg(database));
  }
  return Statement(raw);
}

// Runs every statement in `sql` in order, stopping at the first error.
void execute(sqlite3* database, const char* sql) {
  if (sqlite3_exec(database, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(std::string("sqlite3_exec ") + sql + ": " + sqlite3_errmsg(database));
  }
}

}  // namespace test_support
