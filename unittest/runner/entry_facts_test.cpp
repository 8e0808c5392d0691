// The facts of an entry's result that its runs left (a process left behind, output read past
// what was kept): recorded for the running entry, whatever its verdict, and reported from the
// result by every format, as the same lines wherever they show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/execute_entry.h"
#include "runner/failure.h"
#include "runner/note.h"
#include "unittest/runner/run_capture.h"
#include "unittest/support/case_name.h"
#include "unittest/support/scratch_directory.h"

namespace runner_test {
namespace {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows

using runner::DiscardedOutput;
using runner::LeakedProcess;
using runner::ProgramOutput;

// A leak and discarded bytes, then a pass.
void passes_with_facts() {
  // The dereference needs a current entry, so this function only works as an entry's run. The
  // result is true because the name given is that of the entry still running.
  EXPECT_TRUE(runner::record_leaked_process(*runner::current_entry_name(), {7, "sleep"}));
  // The fields are the stream, the bytes dropped and the bytes kept before them: here 1024 bytes
  // were lost after the first 66.
  runner::record_discarded_output({ProgramOutput::standard_output, 1024, 66});
}

// The same beside a note and a notice, then a failure.
void fails_with_facts() {
  // Attached first but expected last in the reports: they order these lines by kind, not by the
  // time they were recorded.
  runner::attach_notice("a notice");
  // Recorded before the leak, the reverse of passes_with_facts, yet both entries are expected to
  // show the leak first.
  runner::record_discarded_output({ProgramOutput::standard_error, 5, 10});
  EXPECT_TRUE(runner::record_leaked_process(*runner::current_entry_name(), {8, "sleep"}));
  runner::attach_note("a note");
  // The second line tells formats apart: the JUnit message attribute and the GitHub error carry
  // only "broke", while the text, JSON and JUnit body carry both lines.
  throw runner::Failure("broke\nsecond line");
}

constexpr runner::Entry kWithFacts[] = {
    {.name = "fails_with_facts", .location = {"facts.cpp", 30, 1}, .run = fails_with_facts},
    {.name = "passes_with_facts", .location = {"facts.cpp", 22, 1}, .run = passes_with_facts},
    {.name = "quiet", .run = [] {}},
};

// Calls execute_entry without any reporter, so what is checked is the result itself, before a
// format has turned it into text.
TEST(EntryFacts, AreTheRunningEntrysWhateverItsVerdict) {
  // Index 1 is the passing entry. Its leak and its lost output must leave the verdict ok.
  const runner::EntryResult passed = runner::execute_entry({.entry = &kWithFacts[1]});
  EXPECT_EQ(passed.verdict, runner::Verdict::ok);
  EXPECT_EQ(passed.leaked, (std::vector<LeakedProcess>{{7, "sleep"}}));
  EXPECT_EQ(passed.discarded,
            (std::vector<DiscardedOutput>{{ProgramOutput::standard_output, 1024, 66}}));
  EXPECT_TRUE(passed.notices.empty()) << "a fact is no notice";
  // The entry has ended, so its name no longer matches a running one and the record is refused
  // with false. Process 9 must not turn up in the next result either.
  EXPECT_FALSE(runner::record_leaked_process("passes_with_facts", {9, "sleep"}))
      << "not running any more";

  // A second entry run in the same process starts with no facts: its lists hold process 8 alone,
  // without 7 from the entry before or the refused 9.
  const runner::EntryResult failed = runner::execute_entry({.entry = &kWithFacts[0]});
  EXPECT_EQ(failed.verdict, runner::Verdict::failed);
  EXPECT_EQ(failed.leaked, (std::vector<LeakedProcess>{{8, "sleep"}}));
  EXPECT_EQ(failed.discarded,
            (std::vector<DiscardedOutput>{{ProgramOutput::standard_error, 5, 10}}));
  // Exact equality also shows that the two facts were not copied in among the notices, although
  // reports print them side by side.
  EXPECT_EQ(failed.notices, std::vector<std::string>{"a notice"});
  EXPECT_EQ(failed.notes, std::vector<std::string>{"a note"});
}

// Checks the wording on its own, with values no entry recorded, so a changed phrase fails here as
// well as in the long reports below.
TEST(EntryFacts, AreToldInTheLinesTheReportsShow) {
  // The second argument supplies the words "after scenario scan" between the process and "killed".
  EXPECT_EQ(runner::leaked_process_line({42, "vrel"}, runner::after_entry("scan")),
            "leaked process 42 (vrel) after scenario scan: killed");
  // Without that argument the phrase is dropped whole. An empty process name still leaves its
  // parentheses, so the line keeps its shape.
  EXPECT_EQ(runner::leaked_process_line({42, ""}), "leaked process 42 (): killed");
  // Large counts are printed as plain bytes: 69206016 is 66 times 1048576, and neither is
  // shortened to a larger unit.
  EXPECT_EQ(runner::discarded_output_line({ProgramOutput::standard_error, 1048576, 69206016}),
            "standard error: 1048576 bytes after the first 69206016 were not kept");
}

// One way of asking for a report and the exact text expected. The entries are the same for each
// row, so only the arguments, the destination and the environment differ.
struct FactsReportCase {
  std::string description;
  std::vector<std::string> args;
  bool junit;          // the report is the JUnit file's
  bool github;         // under GitHub Actions
  std::string report;  // times masked
};

class EntryFactsReport : public testing::TestWithParam<FactsReportCase> {};

TEST_P(EntryFactsReport, ComeFromTheResultInEveryFormat) {
  const FactsReportCase& row = GetParam();
  const test_support::ScratchDirectory dir;
  // One thread keeps the entries in catalogue order. With more, their lines could interleave and
  // the exact comparison would not hold.
  std::vector<std::string> args = {"--test-threads", "1"};
  args.insert(args.end(), row.args.begin(), row.args.end());
  // The path is known only once the scratch directory exists, so a row carries a flag and the
  // option is added here.
  if (row.junit) args.insert(args.end(), {"--junit", dir.file("report.xml")});
  RunSetup setup;
  // Only the GitHub row sets the variable; the others keep the default setup, whose reports are
  // expected to have no "::error" or "::warning" lines.
  if (row.github) setup.environment = {{"GITHUB_ACTIONS", "true"}};
  const Captured run = run_captured(kWithFacts, args, setup);
  // Each row runs the failing entry, so the status is that of a failed run whatever the format.
  EXPECT_EQ(run.status, 101);
  // For the JUnit row the console's terse output is left unchecked and the file is compared in its
  // place.
  const std::string report = row.junit ? read_file(dir.file("report.xml")) : run.out;
  // Durations change from run to run, so they are replaced by T on this side, as the rows are
  // already written.
  EXPECT_EQ(mask_times(report), row.report);
  // Standard error tells each leak as its entry's sweep finds it.
  EXPECT_EQ(run.err,
            "leaked process 8 (sleep) after scenario fails_with_facts: killed\n"
            "leaked process 7 (sleep) after scenario passes_with_facts: killed\n");
}

// What pretty and terse share after their verdicts: a failure's message, notes, facts, then
// other notices; a pass's facts in the notes section.
const std::string kTextEnd = R"(
failures:

---- fails_with_facts ----
broke
second line
a note
leaked process 8 (sleep) after scenario fails_with_facts: killed
standard error: 5 bytes after the first 10 were not kept
a notice

failures:
    fails_with_facts

notes:

---- passes_with_facts ----
leaked process 7 (sleep) after scenario passes_with_facts: killed
standard output: 1024 bytes after the first 66 were not kept

test result: FAILED. 2 passed; 1 failed; 0 ignored; 0 measured; 0 filtered out; finished in Ts

)";

// The raw string starts with a line break, which gives the blank line above the heading. It ends
// with one too, and kTextEnd begins with another, so joining them leaves a blank line before
// "failures:".
const std::string kPrettyStart = R"(
running 3 tests
test fails_with_facts ... FAILED
test passes_with_facts ... ok
test quiet ... ok
)";

// Follow one fact through the rows: the 1024 bytes lost after 66 are a sentence under "notes:" in
// pretty and terse, the fields "bytes":1024 and "kept":66 plus a note event in JSON, a line of
// <system-err> in JUnit and a warning on GitHub. The failed entry's facts also stand inside its
// failure text, between its note and its notice. The GitHub row expects the whole pretty report
// first, so the annotations add to it and replace nothing.
INSTANTIATE_TEST_SUITE_P(
    Formats, EntryFactsReport,
    testing::Values(
        FactsReportCase{"pretty", {}, false, false, kPrettyStart + kTextEnd},
        FactsReportCase{"terse", {"-q"}, false, false, "\nrunning 3 tests\nF..\n" + kTextEnd},
        // the facts as fields of the verdict's event, each line a note event after it
        FactsReportCase{
            "json",
            {"--format", "json"},
            false,
            false,
            R"({"type":"suite","event":"started","test_count":3,"format_version":1}
{"type":"test","event":"started","name":"fails_with_facts","format_version":1}
{"type":"test","event":"failed","name":"fails_with_facts","location":"facts.cpp:30:1","exec_time":T,)"
            R"("message":"broke\nsecond line\na note\nleaked process 8 (sleep) after scenario fails_with_facts: killed\n)"
            R"(standard error: 5 bytes after the first 10 were not kept\na notice",)"
            R"("leaked":[{"pid":8,"name":"sleep"}],"discarded":[{"output":"stderr","bytes":5,"kept":10}],"format_version":1}
{"type":"test","event":"note","name":"fails_with_facts","note":"leaked process 8 (sleep) after scenario fails_with_facts: killed","format_version":1}
{"type":"test","event":"note","name":"fails_with_facts","note":"standard error: 5 bytes after the first 10 were not kept","format_version":1}
{"type":"test","event":"note","name":"fails_with_facts","note":"a notice","format_version":1}
{"type":"test","event":"started","name":"passes_with_facts","format_version":1}
{"type":"test","event":"ok","name":"passes_with_facts","location":"facts.cpp:22:1","exec_time":T,)"
            R"("leaked":[{"pid":7,"name":"sleep"}],"discarded":[{"output":"stdout","bytes":1024,"kept":66}],"format_version":1}
{"type":"test","event":"note","name":"passes_with_facts","note":"leaked process 7 (sleep) after scenario passes_with_facts: killed","format_version":1}
{"type":"test","event":"note","name":"passes_with_facts","note":"standard output: 1024 bytes after the first 66 were not kept","format_version":1}
{"type":"test","event":"started","name":"quiet","format_version":1}
{"type":"test","event":"ok","name":"quiet","exec_time":T,"format_version":1}
{"type":"suite","event":"failed","passed":2,"failed":1,"ignored":0,"measured":0,"filtered_out":0,"exec_time":T,"format_version":1}
)"},
        // the failure's text, and every verdict's lines in its <system-err>
        FactsReportCase{
            "junit", {"--format", "terse"}, true, false, R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites tests="3" failures="1" errors="0" skipped="0" time="T">
  <testsuite name="sample" tests="3" failures="1" errors="0" skipped="0" time="T">
    <testcase name="fails_with_facts" classname="sample" file="facts.cpp" line="30" time="T">
      <failure message="broke">broke
second line
a note
leaked process 8 (sleep) after scenario fails_with_facts: killed
standard error: 5 bytes after the first 10 were not kept
a notice</failure>
      <system-err>leaked process 8 (sleep) after scenario fails_with_facts: killed
standard error: 5 bytes after the first 10 were not kept
a notice
</system-err>
    </testcase>
    <testcase name="passes_with_facts" classname="sample" file="facts.cpp" line="22" time="T">
      <system-err>leaked process 7 (sleep) after scenario passes_with_facts: killed
standard output: 1024 bytes after the first 66 were not kept
</system-err>
    </testcase>
    <testcase name="quiet" classname="sample" time="T"/>
  </testsuite>
</testsuites>
)"},
        // after the console's report, a warning per line
        FactsReportCase{
            "github",
            {},
            false,
            true,
            kPrettyStart + kTextEnd +
                "::error file=facts.cpp,line=30,title=fails_with_facts::broke\n"
                "::warning file=facts.cpp,line=30,title=fails_with_facts::leaked process 8 "
                "(sleep) after scenario fails_with_facts: killed\n"
                "::warning file=facts.cpp,line=30,title=fails_with_facts::standard error: 5 "
                "bytes after the first 10 were not kept\n"
                "::warning file=facts.cpp,line=30,title=fails_with_facts::a notice\n"
                "::warning file=facts.cpp,line=22,title=passes_with_facts::leaked process 7 "
                "(sleep) after scenario passes_with_facts: killed\n"
                "::warning file=facts.cpp,line=22,title=passes_with_facts::standard output: "
                "1024 bytes after the first 66 were not kept\n"}),
    CaseName());

}  // namespace
}  // namespace runner_test
