// SpoolReader::undelivered_bodies on a spool of ROWS undelivered file-drop events, against
// the least a reader can do: the same query stepped with the SQLite C API, each body copied
// into a vector. Runs both RUNS times, taking turns, and prints the medians.
//
// Usage: bench_spool_read DIRECTORY [ROWS [RUNS]]   (defaults 100000 and 11)
// Prints "rows N reader_ms M raw_ms M"; exits 1 when either read finds the wrong rows.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/spool_reader.h"
#include "unittest/support/sqlite_handle.h"

namespace {

// Part of the path main builds and also what the reader is asked for, so both reads meet the same
// file, DIRECTORY/vrelery/bench-psyche/spool.db.
constexpr std::string_view kPsyche = "bench-psyche";

using test_support::Database;
using test_support::execute;
using test_support::prepare;
using test_support::Statement;

Database open(const std::filesystem::path& path) {
  return test_support::open_database(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

// The product's table, in WAL mode as the product keeps it, with `rows` undelivered events.
void make_spool(const std::filesystem::path& path, long rows) {
  // SQLite creates a missing database file but not the directories above it.
  std::filesystem::create_directories(path.parent_path());
  // A spool kept from an earlier run would make CREATE TABLE fail; removing a path that isn't
  // there is no error.
  std::filesystem::remove(path);
  const Database database = open(path);
  // Comes before BEGIN, as SQLite can't switch to WAL inside a transaction. The mode is stored in
  // the file, so later connections use it too.
  execute(database.get(), "PRAGMA journal_mode=WAL");
  execute(database.get(),
          "CREATE TABLE messages (id INTEGER PRIMARY KEY, body TEXT NOT NULL,"
          " delivered INTEGER NOT NULL DEFAULT 0, recorded_at TEXT NOT NULL)");
  // One transaction around all the inserts; without it each row would be a commit of its own.
  execute(database.get(), "BEGIN");
  const Statement insert = prepare(
      database.get(), "INSERT INTO messages (body, delivered, recorded_at) VALUES (?1, 0, ?2)");
  for (long row = 0; row < rows; ++row) {
    const std::string body =
        R"(<vrel_event type="file_drop" kind="commune" agent="bench-1-2" psyche="bench-1-2-psyche")"
        R"( file="/tmp/work/.claude/bench-1-2-commune.md" mtime="2026-01-01T00:00:00Z">body )" +
        std::to_string(row) + "</vrel_event>";
    // SQLITE_TRANSIENT has SQLite copy the text, since body dies at the end of each pass while the
    // binding outlives it. The literal bound next lives as long as the program and needs no copy.
    sqlite3_bind_text(insert.get(), 1, body.data(), static_cast<int>(body.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.get(), 2, "2026-01-01T00:00:00Z", -1, SQLITE_STATIC);
    if (sqlite3_step(insert.get()) != SQLITE_DONE) throw std::runtime_error("insert failed");
    // A stepped statement must be reset before it can take new bindings.
    sqlite3_reset(insert.get());
  }
  execute(database.get(), "COMMIT");
}

std::vector<std::string> raw_read(const std::filesystem::path& path) {
  // Opened on each call, so the measured time includes opening and preparing as well as stepping.
  const Database database = open(path);
  const Statement query =
      prepare(database.get(), "SELECT body FROM messages WHERE delivered = 0 ORDER BY id ASC");
  std::vector<std::string> bodies;
  // An error ends the loop just as the last row does; the rows then missing show up in the count
  // time_ms checks.
  while (sqlite3_step(query.get()) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(query.get(), 0));
    // The pointer holds only until the next step, hence the copy. The byte count is asked for
    // after the text, so that it measures the UTF-8 form.
    bodies.emplace_back(text, static_cast<std::size_t>(sqlite3_column_bytes(query.get(), 0)));
  }
  return bodies;
}

// Takes a copy, so sorting leaves the caller's order alone. Of 11 values it returns index 5, the
// middle one; of 4, index 2, the upper of the middle two.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Both callers' lambdas return only a size, so freeing the bodies falls inside the measured time;
// the row check comes after the clock has stopped.
double time_ms(const std::function<std::size_t()>& read, std::size_t expected_rows) {
  const auto start = std::chrono::steady_clock::now();
  const std::size_t rows = read();
  const auto end = std::chrono::steady_clock::now();
  if (rows != expected_rows) {
    throw std::runtime_error("read " + std::to_string(rows) + " rows, expected " +
                             std::to_string(expected_rows));
  }
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY [ROWS [RUNS]]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path data_home = argv[1];
  const long rows = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 100'000;
  const int runs = argc > 3 ? std::atoi(argv[3]) : 11;
  const std::filesystem::path path = data_home / "vrelery" / kPsyche / "spool.db";
  try {
    make_spool(path, rows);
    std::vector<double> reader;
    std::vector<double> raw;
    const auto expected = static_cast<std::size_t>(rows);
    // Alternating the two reads spreads any slow drift in the machine's speed over both medians.
    for (int run = 0; run < runs; ++run) {
      reader.push_back(time_ms(
          [&] { return fixtures::SpoolReader::undelivered_bodies(data_home, kPsyche).size(); },
          expected));
      raw.push_back(time_ms([&] { return raw_read(path).size(); }, expected));
    }
    std::printf("rows %ld reader_ms %.2f raw_ms %.2f\n", rows, median(reader), median(raw));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "spool_read: %s\n", error.what());
    return 1;
  }
  return 0;
}
