// live psyche-download: the document on stdout and in live_context.md, commune first,
// always valid UTF-8, replaced atomically, and the drops left exactly as they were.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "sandbox.h"
#include "unittest/support/case_name.h"

namespace vrel_test {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kDownload{"live", "psyche-download", "A"};

// Written times depend on the clock: masked as (written T), after checking their form.
std::string mask_written_times(const std::string& document) {
  static const std::regex written(R"(\(written \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\))");
  return std::regex_replace(document, written, "(written T)");
}

struct DocumentCase {
  const char* name;
  const char* commune;  // drop text, or null for no drop
  const char* signoff;
  const char* document;  // expected, written times masked
};
void PrintTo(const DocumentCase& row, std::ostream* out) {
  *out << row.name;
}

class ContextDocument : public testing::TestWithParam<DocumentCase> {};

TEST_P(ContextDocument, ListsPendingDropsCommuneFirst) {
  const DocumentCase& row = GetParam();
  const Sandbox sandbox;
  std::vector<std::pair<std::filesystem::path, std::string>> drops;
  if (row.commune) drops.emplace_back(sandbox.write_drop(kCommune, row.commune), row.commune);
  if (row.signoff) drops.emplace_back(sandbox.write_drop(kSignoff, row.signoff), row.signoff);
  std::vector<std::chrono::system_clock::time_point> mtimes;
  mtimes.reserve(drops.size());
  for (const auto& drop : drops) mtimes.push_back(mtime_of(drop.first));

  const ChildEnd end = sandbox.run(kDownload);
  ASSERT_EQ(end.exit_code, 0) << describe(end);
  EXPECT_EQ(mask_written_times(end.out), row.document);
  EXPECT_EQ(read_file(sandbox.live_context()), end.out);
  EXPECT_EQ(end.err, "");
  for (std::size_t index = 0; index < drops.size(); ++index) {
    EXPECT_EQ(read_file(drops[index].first), drops[index].second) << "drop changed";
    EXPECT_EQ(mtime_of(drops[index].first), mtimes[index]) << "drop touched";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Vrel, ContextDocument,
    testing::Values(
        DocumentCase{"no_drops", nullptr, nullptr, "# Live context for A\n"},
        DocumentCase{"commune", "sync the notes\n", nullptr,
                     "# Live context for A\n\n## Pending Commune (written T)\n\nsync the notes\n"},
        DocumentCase{"signoff", nullptr, "bye",
                     "# Live context for A\n\n"
                     "## Pending Signoff (written T)\n\nbye\n"},
        DocumentCase{"both_commune_first", "first\n", "second\n",
                     "# Live context for A\n\n## Pending Commune (written T)\n\nfirst\n\n"
                     "## Pending Signoff (written T)\n\nsecond\n"},
        DocumentCase{"empty_drop", "", nullptr,
                     "# Live context for A\n\n## Pending Commune (written T)\n\n"}),
    test_support::CaseName());

TEST(PsycheDownload, WrittenTimeIsTheDropMtimeInUtcWithMilliseconds) {
  const Sandbox sandbox;
  const auto drop = sandbox.write_drop(kCommune, "x");
  // 2026-12-16T02:40:26.007Z: a zero-padded millisecond field shows a formatting slip.
  std::tm utc{.tm_sec = 26,
              .tm_min = 40,
              .tm_hour = 2,
              .tm_mday = 16,
              .tm_mon = 11,
              .tm_year = 126,
              .tm_wday = 0,
              .tm_yday = 0,
              .tm_isdst = 0,
              .tm_gmtoff = 0,
              .tm_zone = nullptr};
  set_mtime(drop, std::chrono::system_clock::from_time_t(::timegm(&utc)) + 7ms + 900us);
  const ChildEnd end = sandbox.run(kDownload);
  ASSERT_EQ(end.exit_code, 0) << describe(end);
  EXPECT_NE(end.out.find("## Pending Commune (written 2026-12-16T02:40:26.007Z)\n"),
            std::string::npos)
      << end.out;
}

TEST(PsycheDownload, InvalidUtf8BecomesReplacementCharacters) {
  const Sandbox sandbox;
  // A stray byte, a cut-off three-byte sequence, a surrogate and a cut-off emoji.
  sandbox.write_drop(kCommune, "a\xff b\xe2\x82 c\xed\xa0\x80 d\xf0\x9f\x98");
  const ChildEnd end = sandbox.run(kDownload);
  ASSERT_EQ(end.exit_code, 0) << describe(end);
  const std::string context = read_file(sandbox.live_context());
  EXPECT_TRUE(is_valid_utf8(context)) << context;
  EXPECT_TRUE(context.ends_with("\n\na\uFFFD b\uFFFD c\uFFFD\uFFFD\uFFFD d\uFFFD\n")) << context;
  EXPECT_EQ(end.out, context);
}

TEST(PsycheDownload, ReplacesTheOldContextFileLeavingNoTemporary) {
  const Sandbox sandbox;
  std::filesystem::create_directories(sandbox.live_context().parent_path());
  write_file(sandbox.live_context(), "old context\n");
  sandbox.write_drop(kCommune, "new");
  const ChildEnd end = sandbox.run(kDownload);
  ASSERT_EQ(end.exit_code, 0) << describe(end);
  EXPECT_EQ(read_file(sandbox.live_context()), end.out);
  EXPECT_EQ(entries_of(sandbox.live_context().parent_path()),
            std::vector<std::string>{"live_context.md"});
}

// Data homes vrel cannot write, even as root: the error names the context file's path,
// nothing goes to stdout, and no temporary file stays behind.
struct UnwritableCase {
  const char* name;
  std::function<void(const Sandbox&)> arrange;
};
void PrintTo(const UnwritableCase& row, std::ostream* out) {
  *out << row.name;
}

class UnwritableDataHome : public testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableDataHome, FailsNamingThePath) {
  const Sandbox sandbox;
  sandbox.write_drop(kCommune, "pending");
  GetParam().arrange(sandbox);
  const ChildEnd end = sandbox.run(kDownload);
  ASSERT_EQ(end.exit_code, 1) << describe(end);
  EXPECT_NE(end.err.find(sandbox.live_context().string()), std::string::npos) << end.err;
  EXPECT_EQ(end.out, "");
  const auto directory = sandbox.live_context().parent_path();
  if (std::filesystem::is_directory(directory)) {
    for (const auto& name : entries_of(directory)) EXPECT_EQ(name, "live_context.md");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Vrel, UnwritableDataHome,
    testing::Values(
        UnwritableCase{"data_home_is_a_file",
                       [](const Sandbox& sandbox) { write_file(sandbox.data_home(), ""); }},
        UnwritableCase{"agents_directory_is_a_file",
                       [](const Sandbox& sandbox) {
                         const auto agents = sandbox.live_context().parent_path().parent_path();
                         std::filesystem::create_directories(agents.parent_path());
                         write_file(agents, "");
                       }},
        // The rename over it fails after the temporary file was written.
        UnwritableCase{"context_path_is_a_directory",
                       [](const Sandbox& sandbox) {
                         std::filesystem::create_directories(sandbox.live_context() / "inside");
                       }}),
    test_support::CaseName());

// A write that fails midway (the file size limit, which binds root too) must leave the
// old document whole and remove the partial temporary.
TEST(PsycheDownload, FailedWriteKeepsTheOldContextFile) {
  const Sandbox sandbox;
  std::filesystem::create_directories(sandbox.live_context().parent_path());
  write_file(sandbox.live_context(), "old context\n");
  sandbox.write_drop(kCommune, std::string(std::size_t{64} * 1024, 'z'));
  ChildSetup setup = sandbox.vrel(kDownload);
  // 8 blocks of 512 bytes; with SIGXFSZ ignored the write fails with EFBIG instead.
  setup.argv.insert(setup.argv.begin(),
                    {"/bin/sh", "-c", R"(trap '' XFSZ; ulimit -f 8; exec "$0" "$@")"});
  const ChildEnd end = run_child(setup, kRunLimit);
  ASSERT_EQ(end.exit_code, 1) << describe(end);
  EXPECT_NE(end.err.find(sandbox.live_context().string()), std::string::npos) << end.err;
  EXPECT_EQ(end.out, "");
  EXPECT_EQ(read_file(sandbox.live_context()), "old context\n");
  EXPECT_EQ(entries_of(sandbox.live_context().parent_path()),
            std::vector<std::string>{"live_context.md"});
}

}  // namespace
}  // namespace vrel_test
