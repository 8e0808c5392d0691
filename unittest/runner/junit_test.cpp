// The JUnit report a run writes: exact text, the file it goes to, awkward text escaped.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runner/exit_status.h"
#include "runner/failure.h"
#include "unittest/runner/run_capture.h"
#include "unittest/runner/sample_catalogue.h"
#include "unittest/support/case_name.h"
#include "unittest/support/scratch_directory.h"

namespace runner_test {
namespace {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows

using test_support::ScratchDirectory;

// GoogleTest builds a new fixture object for each test, so no test finds a report left by another.
class JunitTest : public testing::Test {
 protected:
  ScratchDirectory dir_;
};

// The report of alpha, beta, gamma, delta and notes, times masked.
const char* const kFiveEntries = R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="5" failures="2" errors="0" skipped="2" time="T">
  <testsuite name="sample" tests="5" failures="2" errors="0" skipped="2" time="T">
    <testcase name="alpha" classname="sample" file="sample_catalogue.cpp" line="12" time="T"/>
    <testcase name="beta" classname="sample" time="T">
      <failure message="beta broke">beta broke
second line</failure>
    </testcase>
    <testcase name="gamma" classname="sample" time="T">
      <skipped message="needs network"/>
    </testcase>
    <testcase name="delta" classname="sample" time="T">
      <skipped/>
    </testcase>
    <testcase name="notes" classname="sample" time="T">
      <failure message="notes broke">notes broke
kept /tmp/notes-1
second note</failure>
    </testcase>
  </testsuite>
</testsuites>
)";

// With --exact the names must match whole. They select five entries, and the console's closing
// line counts the other five as filtered out.
const std::vector<std::string> kFiveEntryArgs = {"--exact", "alpha", "beta",
                                                 "gamma",   "delta", "notes"};

TEST_F(JunitTest, HoldsEverySelectedEntryWithCounts) {
  std::string path = dir_.file("report.xml");
  // A copy, because the shared list must stay as it is for the other tests that extend it.
  std::vector<std::string> args = kFiveEntryArgs;
  args.insert(args.end(), {"--junit", path});
  Captured run = run_captured(sample_catalogue(), args);
  EXPECT_EQ(run.status, runner::kExitTestFailed);
  // The counts add up: one pass, two failures and two skipped make the five tests. Ignored entries
  // are the skipped ones, with a message only where a reason was given.
  EXPECT_EQ(mask_times(read_file(path)), kFiveEntries);
}

// A console format and how its output must end; the JUnit text expected beside it is the same for
// each row.
struct ConsoleCase {
  std::string description;
  std::vector<std::string> args;
  std::string console_ends_with;  // the console's last line, its own format's
};

class JunitBesideConsole : public testing::TestWithParam<ConsoleCase> {};

// The console's reporter and the JUnit listener hear the same run at once: each gets all of it.
TEST_P(JunitBesideConsole, BothHoldTheWholeRun) {
  const ConsoleCase& c = GetParam();
  ScratchDirectory dir;
  std::vector<std::string> args = kFiveEntryArgs;
  args.insert(args.end(), c.args.begin(), c.args.end());
  // Three threads let entries overlap and finish in a varying order, yet the file must still equal
  // kFiveEntries, which has a fixed one.
  args.insert(args.end(), {"--junit", dir.file("report.xml"), "--test-threads", "3"});
  Captured run = run_captured(sample_catalogue(), args);
  EXPECT_EQ(mask_times(read_file(dir.file("report.xml"))), kFiveEntries);
  // Only the ending is compared, so this test says nothing about the order of the console's
  // earlier lines.
  EXPECT_TRUE(mask_times(run.out).ends_with(c.console_ends_with)) << run.out;
  EXPECT_EQ(run.status, runner::kExitTestFailed);
}

// The rows state the same totals in their own form: 1 passed, 2 failed and 2 ignored of five
// selected, with 5 filtered out.
INSTANTIATE_TEST_SUITE_P(
    Formats, JunitBesideConsole,
    testing::Values(
        ConsoleCase{"pretty",
                    {},
                    "test result: FAILED. 1 passed; 2 failed; 2 ignored; 0 measured; 5 filtered "
                    "out; finished in Ts\n\n"},
        ConsoleCase{"terse",
                    {"-q"},
                    "test result: FAILED. 1 passed; 2 failed; 2 ignored; 0 measured; 5 filtered "
                    "out; finished in Ts\n\n"},
        ConsoleCase{"json",
                    {"--format", "json"},
                    R"({"type":"suite","event":"failed","passed":1,"failed":2,"ignored":2,)"
                    R"("measured":0,"filtered_out":5,"exec_time":T,"format_version":1})"
                    "\n"}),
    CaseName());

// The name holds markup characters and quotes. The message adds a control character, a tab, a
// carriage return, the sequence that closes a CDATA section and a byte that is not valid UTF-8.
constexpr runner::Entry kAwkward[] = {
    {.name = "odd <&> \"name\"",
     .run = [] { throw runner::Failure("one \x01\ttab\r\ntwo ]]> \xff"); }},
};

TEST_F(JunitTest, EscapesNamesAndMessagesIntoValidXml) {
  std::string path = dir_.file("report.xml");
  run_captured(kAwkward, {"--junit", path});
  std::string xml = read_file(path);
  // The name sits inside a quoted attribute, so its own quotes have to be escaped along with the
  // markup characters.
  EXPECT_NE(xml.find(R"(<testcase name="odd &lt;&amp;&gt; &quot;name&quot;")"), std::string::npos)
      << xml;
  EXPECT_NE(xml.find("<failure message=\"one \\u{1}&#9;tab&#13;\">one \\u{1}\ttab"
                     "&#13;\ntwo ]]&gt; \xEF\xBF\xBD</failure>"),
            std::string::npos)
      << xml;
}

TEST_F(JunitTest, GoesToXmlOutputFileUnlessJunitIsGiven) {
  std::string from_environment = dir_.file("env.xml");
  std::string from_option = dir_.file("option.xml");
  Environment environment{{"XML_OUTPUT_FILE", from_environment}};
  run_captured(sample_catalogue(), {"alpha"}, {.environment = environment});
  EXPECT_TRUE(std::filesystem::exists(from_environment));
  // Without this removal the first run's file would still be there and the last check could not
  // tell whether the second run wrote it.
  std::filesystem::remove(from_environment);
  run_captured(sample_catalogue(), {"alpha", "--junit", from_option}, {.environment = environment});
  EXPECT_TRUE(std::filesystem::exists(from_option));
  // The option replaces the variable's path; it does not add a second report.
  EXPECT_FALSE(std::filesystem::exists(from_environment));
}

TEST_F(JunitTest, UnwritablePathIsAnErrorBeforeAnythingRuns) {
  // The folder "missing" is never created, so opening the file must fail.
  std::string path = dir_.file("missing/report.xml");
  Captured run = run_captured(sample_catalogue(), {"--junit", path});
  EXPECT_EQ(run.status, runner::kExitUsage);
  // Not even the heading with the number of tests was printed, which shows the path is tried
  // before the run starts.
  EXPECT_EQ(run.out, "");
  // The check stops after the colon, leaving the system's own reason out of the comparison.
  EXPECT_TRUE(run.err.starts_with("error: --junit: open " + path + ": ")) << run.err;
  // From the environment, the error names the variable.
  run = run_captured(sample_catalogue(), {}, {.environment = {{"XML_OUTPUT_FILE", path}}});
  EXPECT_EQ(run.status, runner::kExitUsage);
  EXPECT_TRUE(run.err.starts_with("error: XML_OUTPUT_FILE: open " + path + ": ")) << run.err;
}

// The folder the next test's entry takes away from under its JUnit file.
std::filesystem::path folder_to_remove;

// The lambda captures nothing, so it takes the path from the variable above, which must be set
// before the run.
constexpr runner::Entry kRemovesTheReportsFolder[] = {
    {.name = "removes_folder", .run = [] { std::filesystem::remove_all(folder_to_remove); }}};

// A JUnit file that cannot be written at the end is a report that could not be written
// (status 74), as a full disk is for the console's: no usage error.
TEST_F(JunitTest, ThatCannotBeWrittenAtTheEndIsAFailedReport) {
  folder_to_remove = dir_.path() / "reports";
  // The folder has to exist when the run starts, or the early check of the path would end it with
  // the usage status and the entry would never run.
  std::filesystem::create_directory(folder_to_remove);
  const std::string path = (folder_to_remove / "report.xml").string();
  Captured run = run_captured(kRemovesTheReportsFolder, {"--junit", path});
  // The entry itself passes, so this status comes from the report alone.
  EXPECT_EQ(run.status, runner::kExitReportFailed);
  EXPECT_TRUE(run.err.starts_with("error: ")) << run.err;
  // The message has to name the file, since the status alone does not say which report was lost.
  EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
  // The arguments were valid, so the error must not point the user to the help text.
  EXPECT_EQ(run.err.find("--help"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace runner_test
