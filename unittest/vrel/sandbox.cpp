// The sandbox's files, the product's environment and the spool reader.
#include "sandbox.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <iconv.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "unittest/support/sqlite_handle.h"

namespace vrel_test {
namespace {

using test_support::Database;
using test_support::prepare;
using test_support::Statement;

// The flags lack SQLITE_OPEN_CREATE, so looking for a spool does not create an empty one.
Database open_read_only(const std::filesystem::path& path) {
  Database database = test_support::open_database(path, SQLITE_OPEN_READONLY);
  // If another connection holds a conflicting lock, SQLite retries for up to five seconds before
  // reporting SQLITE_BUSY.
  sqlite3_busy_timeout(database.get(), 5000);
  return database;
}

// The text is fetched before its size, because sqlite3_column_bytes then counts the UTF-8 form
// just produced. Building from pointer and size keeps embedded NUL bytes, and the copy outlives
// the next step. An SQL NULL comes back as an empty string, indistinguishable from empty text.
std::string column_text(sqlite3_stmt* statement, int column) {
  const auto* text = sqlite3_column_text(statement, column);
  const int size = sqlite3_column_bytes(statement, column);
  return text == nullptr
             ? std::string()
             : std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

}  // namespace

// Both paths derive from root_, which works because the class declares root_ before them and
// members are initialised in declaration order.
Sandbox::Sandbox() : home_(root_.path() / "home"), work_(root_.path() / "work") {
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(work_);
}

// With work directory W and kind "commune" this gives W/.claude/A-commune.md.
std::filesystem::path Sandbox::drop_in(const std::filesystem::path& work, std::string_view kind) {
  return work / ".claude" / fmt::format("{}-{}.md", kAgent, kind);
}

// Creates .claude when needed and overwrites an earlier drop of the same kind. The returned path
// lets a test check the file's bytes and time later.
std::filesystem::path Sandbox::write_drop(std::string_view kind, std::string_view bytes) const {
  auto path = drop(kind);
  std::filesystem::create_directories(path.parent_path());
  write_file(path, bytes);
  return path;
}

// GAV_HOME comes from data_home(), on which live_context() also builds, so the child is pointed at
// the same tree the tests inspect.
std::vector<std::string> Sandbox::environment() const {
  return {"PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home_.string(),
          "USERPROFILE=" + home_.string(), "GAV_HOME=" + data_home().string(),
          "GAV_TRAMPOLINE_GUARD=1"};
}

ChildSetup Sandbox::vrel(std::vector<std::string> arguments) const {
  return vrel_in(work_, std::move(arguments));
}

ChildSetup Sandbox::vrel_in(const std::filesystem::path& work,
                            std::vector<std::string> arguments) const {
  // The program path goes first, as argv[0]. A test can therefore insert a wrapping shell command
  // in front and have the rest passed on unchanged.
  std::vector<std::string> argv{vrel_path()};
  argv.insert(argv.end(), std::make_move_iterator(arguments.begin()),
              std::make_move_iterator(arguments.end()));
  return {.argv = std::move(argv), .environment = environment(), .working_directory = work};
}

ChildEnd Sandbox::run(std::vector<std::string> arguments) const {
  return run_child(vrel(std::move(arguments)), kRunLimit);
}

std::filesystem::path Sandbox::live_context() const {
  return data_home() / "psyches" / "tracked" / "agents" / std::string(kAgent) / "live_context.md";
}

std::string vrel_path() {
  return VREL_UNDER_TEST;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream stream(path, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Buffered bytes may fail only when flushed, so the stream is closed before its state is
  // checked. That one check also covers a failed open or write.
  stream.close();
  if (!stream) throw std::runtime_error("cannot write " + path.string());
}

void set_mtime(const std::filesystem::path& path, std::chrono::system_clock::time_point when) {
  const auto since_epoch = when.time_since_epoch();
  // Rounding down keeps the remainder within 0 to 999,999,999 ns, as utimensat requires. A quarter
  // second before the epoch becomes -1 s plus 750,000,000 ns; truncation would give a negative
  // tv_nsec.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanoseconds =
      std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  const timespec time{.tv_sec = static_cast<time_t>(seconds.count()),
                      .tv_nsec = static_cast<long>(nanoseconds.count())};
  const std::array<timespec, 2> times{time, time};
  if (::utimensat(AT_FDCWD, path.c_str(), times.data(), AT_SYMLINK_NOFOLLOW) != 0) {
    throw std::system_error(errno, std::generic_category(), "utimensat " + path.string());
  }
}

// Uses lstat to match set_mtime: for a symbolic link, both work on the link's own time.
// Nanoseconds are kept as far as the system clock's tick allows, so small changes show.
std::chrono::system_clock::time_point mtime_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    throw std::system_error(errno, std::generic_category(), "lstat " + path.string());
  }
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(status.st_mtim.tv_sec) +
          std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

bool is_valid_utf8(std::string_view bytes) {
  iconv_t converter = ::iconv_open("UTF-32LE", "UTF-8");
  // (iconv_t)-1 is iconv_open's documented failure value.
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    throw std::system_error(errno, std::generic_category(), "iconv_open");
  }
  // iconv takes a pointer to non-const input, hence the private copy.
  std::string input(bytes);
  char* in = input.data();
  std::size_t in_left = input.size();
  bool valid = true;
  // The converted text is discarded; only iconv's verdict counts. A full buffer (E2BIG) is not an
  // error: in and in_left have advanced, so the next round resumes there. The 4096 bytes hold 1024
  // UTF-32 characters, so 3000 ASCII bytes take three rounds. Empty input skips the loop and is
  // valid.
  while (in_left > 0 && valid) {
    std::array<char, 4096> output{};
    char* out = output.data();
    std::size_t out_left = output.size();
    if (::iconv(converter, &in, &in_left, &out, &out_left) == static_cast<std::size_t>(-1)) {
      valid = errno == E2BIG;  // EILSEQ: invalid; EINVAL: cut short at the end
    }
  }
  ::iconv_close(converter);
  return valid;
}

// Throws if the directory is missing or is a file. Sorting matters because directory_iterator's
// order is unspecified and tests compare against fixed lists.
std::vector<std::string> entries_of(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::filesystem::path spool_file(const std::filesystem::path& data_home, std::string_view psyche) {
  return data_home / "vrelery" / std::string(psyche) / "spool.db";
}

std::vector<SpoolRow> read_spool(const std::filesystem::path& data_home, std::string_view psyche) {
  const auto path = spool_file(data_home, psyche);
  // A read-only open cannot create the file, so a missing spool is handled first, as no rows.
  if (!std::filesystem::exists(path)) return {};
  // Declared before the statement, so the statement is destroyed first, while its connection is
  // still open.
  const auto database = open_read_only(path);
  const auto statement =
      prepare(database.get(), "SELECT id, body, delivered, recorded_at FROM messages ORDER BY id");
  std::vector<SpoolRow> rows;
  int result = SQLITE_ROW;
  while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
    rows.push_back({.id = sqlite3_column_int64(statement.get(), 0),
                    .body = column_text(statement.get(), 1),
                    .delivered = sqlite3_column_int64(statement.get(), 2),
                    .recorded_at = column_text(statement.get(), 3)});
  }
  // The loop ends on anything other than a row. Only SQLITE_DONE means the table was read to its
  // end; otherwise the rows gathered so far are dropped and the error is thrown.
  if (result != SQLITE_DONE) {
    throw std::runtime_error(
        fmt::format("reading {}: {}", path.string(), sqlite3_errmsg(database.get())));
  }
  return rows;
}

std::string spool_journal_mode(const std::filesystem::path& data_home) {
  const auto database = open_read_only(spool_file(data_home));
  const auto statement = prepare(database.get(), "PRAGMA journal_mode");
  if (sqlite3_step(statement.get()) != SQLITE_ROW) return {};
  return column_text(statement.get(), 0);
}

// The two searches are independent, so attribute order does not matter. The closing quote is part
// of the needle, so kind "commune" does not match kind="communes".
bool is_drop_event(std::string_view body, std::string_view kind) {
  return body.find(R"(type="file_drop")") != std::string_view::npos &&
         body.find(fmt::format(R"(kind="{}")", kind)) != std::string_view::npos;
}

// Matches do not overlap, since each search resumes after the previous match: "aa" occurs twice in
// "aaaa". The needle must not be empty, because its length is what moves the search forward.
std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (auto at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

}  // namespace vrel_test
