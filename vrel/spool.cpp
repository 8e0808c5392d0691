// Spool creation and appends. Every statement that takes a lock waits (busy timeout), and
// writes start with BEGIN IMMEDIATE so a concurrent writer makes us wait, never fail.
#include "vrel/spool.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "vrel/directories.h"
#include "vrel/path_text.h"
#include "vrel/time_text.h"

namespace vrel {
namespace {

constexpr int kBusyTimeoutMs = 5000;

constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS messages ("
    " id INTEGER PRIMARY KEY,"
    " body TEXT NOT NULL,"
    " delivered INTEGER NOT NULL DEFAULT 0,"
    " recorded_at TEXT NOT NULL)";

constexpr const char* kInsert =
    "INSERT INTO messages (body, delivered, recorded_at) VALUES (?1, 0, ?2)";

struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

[[noreturn]] void fail(sqlite3* database, const std::filesystem::path& path,
                       std::string_view step) {
  throw std::runtime_error(
      fmt::format("spool {}: {}: {}", path_text(path), step, sqlite3_errmsg(database)));
}

void execute(sqlite3* database, const std::filesystem::path& path, const char* sql) {
  if (sqlite3_exec(database, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
    fail(database, path, sql);
}

// Rolls back an open transaction unless it was committed.
class Transaction {
 public:
  Transaction(sqlite3* database, const std::filesystem::path& path)
      : database_(database), path_(path) {
    execute(database_, path_, "BEGIN IMMEDIATE");
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (open_) sqlite3_exec(database_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void commit() {
    execute(database_, path_, "COMMIT");
    open_ = false;
  }

 private:
  sqlite3* database_;
  const std::filesystem::path& path_;
  bool open_ = true;
};

// Switching to WAL needs a lock the busy handler does not always wait for, so a
// listener starting beside another one retries within the busy timeout.
void use_write_ahead_log(sqlite3* database, const std::filesystem::path& path) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (;;) {
    sqlite3_stmt* raw = nullptr;
    int result = sqlite3_prepare_v2(database, "PRAGMA journal_mode=WAL", -1, &raw, nullptr);
    const Statement statement(raw);
    if (result == SQLITE_OK) result = sqlite3_step(statement.get());
    if (result == SQLITE_ROW) {
      const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
      if (mode != nullptr && std::string_view(mode) == "wal") return;
      throw std::runtime_error(fmt::format("spool {}: cannot use the WAL journal (journal mode {})",
                                           path_text(path), mode == nullptr ? "unknown" : mode));
    }
    const bool busy = (result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED;
    if (!busy || std::chrono::steady_clock::now() >= deadline) {
      fail(database, path, "PRAGMA journal_mode=WAL");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

std::filesystem::path spool_path(const std::filesystem::path& data_home, std::string_view psyche) {
  return data_home / "vrelery" / std::filesystem::path(psyche) / "spool.db";
}

void Spool::Close::operator()(sqlite3* database) const noexcept {
  sqlite3_close_v2(database);
}

Spool::Spool(std::filesystem::path path, std::unique_ptr<sqlite3, Close> database)
    : path_(std::move(path)), database_(std::move(database)) {}

Spool Spool::open(const std::filesystem::path& path) {
  make_private_directories(path.parent_path());
  create_private_file(path);
  sqlite3* raw = nullptr;
  const int result = sqlite3_open_v2(path_text(path).c_str(), &raw,
                                     SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
  std::unique_ptr<sqlite3, Close> database(raw);
  if (result != SQLITE_OK) {
    throw std::runtime_error(
        fmt::format("spool {}: open: {}", path_text(path),
                    raw == nullptr ? sqlite3_errstr(result) : sqlite3_errmsg(raw)));
  }
  sqlite3_busy_timeout(database.get(), kBusyTimeoutMs);
  use_write_ahead_log(database.get(), path);
  // With WAL, NORMAL keeps the spool consistent and every committed event survives a crash
  // of any process; only a power loss can drop the newest commits. It saves an fsync per
  // event, most of a listener's run.
  execute(database.get(), path, "PRAGMA synchronous=NORMAL");
  // Events stay in the WAL when a listener closes the spool (every reader sees them there);
  // the checkpoint of a later commit moves them. A checkpoint on every close cost two
  // more syncs, twice a scan's own work.
  sqlite3_db_config(database.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  Transaction transaction(database.get(), path);
  execute(database.get(), path, kCreateTable);
  transaction.commit();
  return Spool(path, std::move(database));
}

std::int64_t Spool::record(std::string_view body) {
  sqlite3* const database = database_.get();
  Transaction transaction(database, path_);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(database, kInsert, -1, &raw, nullptr) != SQLITE_OK) {
    fail(database, path_, "prepare insert");
  }
  const Statement statement(raw);
  const std::string recorded_at = rfc3339_utc_millis(wall_clock_now());
  if (sqlite3_bind_text(statement.get(), 1, body.data(), static_cast<int>(body.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_bind_text(statement.get(), 2, recorded_at.data(),
                        static_cast<int>(recorded_at.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    fail(database, path_, "bind");
  }
  if (sqlite3_step(statement.get()) != SQLITE_DONE) fail(database, path_, "insert");
  const std::int64_t id = sqlite3_last_insert_rowid(database);
  transaction.commit();
  return id;
}

}  // namespace vrel
