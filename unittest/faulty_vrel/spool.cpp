/*
 * Creates the messages table in an SQLite database and fills it through one prepared INSERT, which
 * is bound, stepped and reset for each row. A failed call throws from check with the connection's
 * message, and the two unique_ptr types release the handles on that path too.
 */
#include "spool.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace faulty_vrel {
namespace {

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

void check(sqlite3* db, int result, const char* call) {
  // sqlite3_step reports a finished INSERT as SQLITE_DONE, not SQLITE_OK.
  if (result != SQLITE_OK && result != SQLITE_DONE) {
    throw std::runtime_error(std::string(call) + ": " + sqlite3_errmsg(db));
  }
}

// `body` has no declared type, so integers stay integers; `id` is not the rowid, so the
// rows' stored order is their insertion order, not their id order.
constexpr const char* kSchema =
    "CREATE TABLE messages (seq INTEGER PRIMARY KEY, id INTEGER NOT NULL, body, "
    "delivered INTEGER)";
// seq is left out, so SQLite numbers it: ids 7 then 3 get seq 1 and 2.
constexpr const char* kInsert = "INSERT INTO messages (id, body, delivered) VALUES (?1, ?2, ?3)";

void bind_body(sqlite3* db, sqlite3_stmt* insert, const SpoolValue& body) {
  if (const auto* number = std::get_if<long>(&body)) {
    check(db, sqlite3_bind_int64(insert, 2, *number), "sqlite3_bind_int64");
  } else if (const auto* text = std::get_if<std::string>(&body)) {
    // The explicit length keeps NUL bytes inside the text, and SQLITE_TRANSIENT makes SQLite take
    // its own copy.
    check(db,
          sqlite3_bind_text(insert, 2, text->data(), static_cast<int>(text->size()),
                            SQLITE_TRANSIENT),
          "sqlite3_bind_text");
  } else {
    check(db, sqlite3_bind_null(insert, 2), "sqlite3_bind_null");
  }
}

}  // namespace

void write_spool(const std::filesystem::path& file, const std::vector<SpoolRow>& rows) {
  std::filesystem::create_directories(file.parent_path());
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open(file.c_str(), &raw);
  // Owned before the check, since a failed open usually still yields a handle that must be closed.
  const Database db(raw);
  check(db.get(), opened, "sqlite3_open");
  // This fails if the file already has a messages table.
  check(db.get(), sqlite3_exec(db.get(), kSchema, nullptr, nullptr, nullptr), "sqlite3_exec");

  sqlite3_stmt* raw_insert = nullptr;
  check(db.get(), sqlite3_prepare_v2(db.get(), kInsert, -1, &raw_insert, nullptr),
        "sqlite3_prepare_v2");
  // Declared after db so that it is finalized first; sqlite3_close refuses while a statement is
  // open.
  const Statement insert(raw_insert);
  for (const auto& row : rows) {
    check(db.get(), sqlite3_bind_int64(insert.get(), 1, row.id), "sqlite3_bind_int64");
    bind_body(db.get(), insert.get(), row.body);
    check(db.get(),
          row.delivered ? sqlite3_bind_int(insert.get(), 3, *row.delivered)
                        : sqlite3_bind_null(insert.get(), 3),
          "sqlite3_bind");
    check(db.get(), sqlite3_step(insert.get()), "sqlite3_step");
    // The reset keeps the old bindings, so all three parameters are bound again for each row, NULL
    // included.
    check(db.get(), sqlite3_reset(insert.get()), "sqlite3_reset");
  }
}

}  // namespace faulty_vrel
