// Windows: a data home whose path holds non-ASCII characters, from the environment to the
// spool and the listener's records.
#include "vrel/data_home.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "test_files.h"
#include "unittest/support/case_name.h"
#include "vrel/listener.h"
#include "vrel/path_text.h"
#include "vrel/spool.h"
#include "vrel/wide_text.h"

namespace vrel_windows_test {
namespace {

// "Z:\…\hömé-Ж-文", as UTF-8 and as the system holds it.
constexpr std::string_view kNonAscii = "h\xc3\xb6m\xc3\xa9-\xd0\x96-\xe6\x96\x87";

struct VariableCase {
  const char* name;
  std::optional<std::wstring> value;  // as set through the wide API; none: unset
  std::optional<std::string> expected;
};
void PrintTo(const VariableCase& row, std::ostream* out) {
  *out << row.name;
}

class EnvironmentVariable : public testing::TestWithParam<VariableCase> {};

TEST_P(EnvironmentVariable, ArrivesAsUtf8) {
  const ScopedVariable variable(L"VREL_TEST_VARIABLE", GetParam().value);
  EXPECT_EQ(vrel::process_environment("VREL_TEST_VARIABLE"), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Vrel, EnvironmentVariable,
    testing::Values(VariableCase{"unset", std::nullopt, std::nullopt},  // unset is not empty
                    VariableCase{"empty", L"", ""},                     // set and empty
                    // Characters of three code pages at once, and one outside the BMP (a pair).
                    VariableCase{"non_ascii", L"h\u00f6m\u00e9-\u0416-\u6587-\U0001F600",
                                 "h\xc3\xb6m\xc3\xa9-\xd0\x96-\xe6\x96\x87-\xf0\x9f\x98\x80"},
                    // Longer than the first buffer the lookup tries.
                    VariableCase{"long", std::wstring(3000, L'\u00e9'),
                                 [] {
                                   std::string text;
                                   for (int count = 0; count < 3000; ++count) text += "\xc3\xa9";
                                   return text;
                                 }()}),
    test_support::CaseName());

TEST(DataHome, ComesFromANonAsciiGavHome) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto home = scratch.path() / vrel::path_from_text(kNonAscii);
  const ScopedVariable variable(L"GAV_HOME", home.wstring());
  EXPECT_EQ(vrel::data_home(), home);
}

struct CloseDatabase {
  void operator()(sqlite3* database) const noexcept { sqlite3_close_v2(database); }
};

// The number of rows in the spool's messages table, read through SQLite's UTF-8 open.
int message_count(const std::filesystem::path& spool) {
  sqlite3* raw = nullptr;
  const int opened =
      sqlite3_open_v2(vrel::path_text(spool).c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  const std::unique_ptr<sqlite3, CloseDatabase> database(raw);
  if (opened != SQLITE_OK) return -1;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(raw, "SELECT count(*) FROM messages", -1, &statement, nullptr) !=
      SQLITE_OK) {
    return -1;
  }
  const int count = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
  sqlite3_finalize(statement);
  return count;
}

TEST(DataHome, HoldsTheSpoolUnderANonAsciiPath) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto spool_path =
      vrel::spool_path(scratch.path() / vrel::path_from_text(kNonAscii), "A-psyche");
  {
    vrel::Spool spool = vrel::Spool::open(spool_path);
    EXPECT_EQ(spool.record("first"), 1);
    EXPECT_EQ(spool.record("second"), 2);
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(spool_path));
  EXPECT_EQ(message_count(spool_path), 2);
}

struct CloseFile {
  void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// The listener in this process, its work directory and data home both non-ASCII: the
// drop is found, recorded, and its path reported in UTF-8.
TEST(DataHome, ListenerRecordsADropUnderNonAsciiPaths) {
  const ScratchDirectory scratch(kScratchPrefix);
  const auto root = scratch.path() / vrel::path_from_text(kNonAscii);
  const auto work = root / "work";
  std::filesystem::create_directories(work / ".claude");
  write_bytes(work / ".claude" / "A-commune.md", "hello\n");
  const auto spool = vrel::spool_path(root / ".gav", "A-psyche");

  // Not tmpfile(): the older C runtimes put it in the drive's root, often not writable.
  const std::unique_ptr<std::FILE, CloseFile> log(
      _wfopen((scratch.path() / "log").c_str(), L"w+b"));
  ASSERT_NE(log, nullptr);
  const int status = vrel::run_listener({.agent = "A",
                                         .work_directory = work,
                                         .spool = spool,
                                         .setup = true,
                                         .timeout = std::chrono::milliseconds(800),
                                         .pulse_interval = std::chrono::milliseconds(3)},
                                        log.get());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(message_count(spool), 1);

  std::rewind(log.get());
  std::string text(4096, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), log.get()));
  EXPECT_NE(text.find("commune dropped by A: event 1 in " + vrel::path_text(spool)),
            std::string::npos)
      << text;
}

}  // namespace
}  // namespace vrel_windows_test
