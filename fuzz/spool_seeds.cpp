// Writes small real spools into DIRECTORY as the spool reader's seed corpus: the product's
// table in WAL and in rollback-journal mode, holding delivered and undelivered rows, a body
// that is not valid UTF-8 and a body stored as a blob. 512-byte pages keep each file small.
//
// Usage: spool_seeds DIRECTORY
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

struct Close {
  void operator()(sqlite3* database) const noexcept { sqlite3_close(database); }
};

void execute(sqlite3* database, const std::string& sql) {
  if (sqlite3_exec(database, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw std::runtime_error(sql + ": " + sqlite3_errmsg(database));
  }
}

void write_seed(const std::filesystem::path& path, std::string_view journal_mode) {
  std::filesystem::remove(path);
  sqlite3* handle = nullptr;
  const int opened = sqlite3_open(path.c_str(), &handle);
  const std::unique_ptr<sqlite3, Close> database(handle);
  if (opened != SQLITE_OK) throw std::runtime_error("cannot open " + path.string());
  execute(database.get(), "PRAGMA page_size=512");
  execute(database.get(), "PRAGMA journal_mode=" + std::string(journal_mode));
  execute(database.get(),
          "CREATE TABLE messages (id INTEGER PRIMARY KEY, body TEXT NOT NULL,"
          " delivered INTEGER NOT NULL DEFAULT 0, recorded_at TEXT NOT NULL)");
  execute(database.get(),
          "INSERT INTO messages (body, delivered, recorded_at) VALUES"
          " ('<vrel_event type=\"file_drop\" kind=\"commune\" agent=\"a-1-2\">body</vrel_event>',"
          "  0, '2026-01-01T00:00:00Z'),"
          " ('already delivered', 1, '2026-01-01T00:00:01Z'),"
          " (CAST(X'66FF6F80' AS TEXT), 0, '2026-01-01T00:00:02Z'),"
          " (X'00010203', 0, '2026-01-01T00:00:03Z'),"
          " ('<vrel_event type=\"file_drop\" kind=\"signoff\">bye</vrel_event>', 0,"
          "  '2026-01-01T00:00:04Z')");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  try {
    const std::filesystem::path directory = argv[1];
    std::filesystem::create_directories(directory);
    write_seed(directory / "wal.db", "WAL");
    write_seed(directory / "rollback.db", "DELETE");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "spool_seeds: %s\n", error.what());
    return 1;
  }
  return 0;
}
