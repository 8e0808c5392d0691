// The console reports, checked as exact text with the times masked: pretty, terse, JSON,
// --list, colour and usage errors; a failure's every byte in each format.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <utility>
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

// Runs small catalogues in-process through run_captured and compares what reaches standard output,
// standard error and the JUnit file with literal text. Run times differ from run to run, so
// mask_times turns each into T before a comparison. Tests of whole reports use one thread, which
// fixes the order of the verdicts; tests with four threads check only what must hold in whatever
// order entries end. Parameterised tables cover failure bytes, colours and run facts across
// formats. The text below is shared by the pretty and terse tests; its counts, 3 + 5 + 2, add up
// to the ten sample entries.
const char* const kSampleFailures = R"(
failures:

---- beta ----
beta broke
second line

---- throws_int ----
test threw an exception that is not a std::exception

---- equality ----
sizes differ
observed: 1
expected: 2

---- notes ----
notes broke
kept /tmp/notes-1
second note

---- unexpected_pass ----
test did not fail as expected

failures:
    beta
    throws_int
    equality
    notes
    unexpected_pass

test result: FAILED. 3 passed; 5 failed; 2 ignored; 0 measured; 0 filtered out; finished in Ts

)";

// The order on one thread, not catalogue order: gamma and delta come after beta in the catalogue,
// but ignored entries are reported while beta still runs. A std::string rather than a pointer, so
// that + can join kSampleFailures to it.
const std::string kSampleLines = R"(
running 10 tests
test alpha ... ok
test gamma ... ignored, needs network
test delta ... ignored
test beta ... FAILED
test throws_int ... FAILED
test equality ... FAILED
test notes ... FAILED
test quiet_note ... ok
test expected_failure ... ok
test unexpected_pass ... FAILED
)";

// Splits on newlines. A leading newline gives an empty first line, while a final one adds nothing:
// "\na\nb\n" becomes "", "a", "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

TEST(PrettyReport, ShowsEveryVerdictThenFailuresWithTheirNotes) {
  // One thread makes the order repeatable, so the whole output can be compared at once.
  Captured run = run_captured(sample_catalogue(), {"--test-threads", "1"});
  EXPECT_EQ(mask_times(run.out), kSampleLines + kSampleFailures);
  EXPECT_EQ(run.status, runner::kExitTestFailed);
  EXPECT_EQ(run.err, "");
}

TEST(PrettyReport, ListsFailuresInCatalogueOrderWhateverOrderTheyEnded) {
  // With four threads the verdict lines may come in a different order on each run; the failures
  // section must not.
  Captured run = run_captured(sample_catalogue(), {"--test-threads", "4"});
  std::string masked = mask_times(run.out);
  // The text holds "failures:" twice, first above the messages and then above the names. find
  // stops at the first, whose leading newline is also the first byte of kSampleFailures, so the
  // tail from here can be compared whole.
  std::size_t failures = masked.find("\nfailures:\n");
  // Must stop the test here: substr throws when given npos as its start.
  ASSERT_NE(failures, std::string::npos) << masked;
  EXPECT_EQ(masked.substr(failures), kSampleFailures);
  std::vector<std::string> verdicts = lines_of(masked.substr(0, failures));
  std::vector<std::string> expected = lines_of(kSampleLines);
  // Sorting both sides drops the order but still catches a missing, doubled or changed line, the
  // "running 10 tests" header included.
  std::sort(verdicts.begin(), verdicts.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(verdicts, expected);
}

// One selected entry of ten leaves nine filtered out, and the header says "1 test" in the
// singular. With no failure, the failures section is left out altogether.
TEST(PrettyReport, SaysTestForOneAndCountsFilteredOut) {
  Captured run = run_captured(sample_catalogue(), {"--exact", "alpha"});
  EXPECT_EQ(mask_times(run.out),
            "\nrunning 1 test\ntest alpha ... ok\n\n"
            "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 9 filtered out; "
            "finished in Ts\n\n");
  EXPECT_EQ(run.status, runner::kExitSuccess);
}

// --ignored selects just the ignored entries and really runs them: gamma passes, delta fails with
// its own message, and the other eight count as filtered out, not as ignored.
TEST(PrettyReport, RunsIgnoredEntriesWhenAsked) {
  Captured run = run_captured(sample_catalogue(), {"--ignored", "--test-threads", "1"});
  EXPECT_EQ(mask_times(run.out),
            "\nrunning 2 tests\ntest gamma ... ok\ntest delta ... FAILED\n\n"
            "failures:\n\n---- delta ----\ndelta ran\n\nfailures:\n    delta\n\n"
            "test result: FAILED. 1 passed; 1 failed; 0 ignored; 0 measured; 8 filtered out; "
            "finished in Ts\n\n");
}

TEST(TerseReport, PrintsOneCharacterPerVerdict) {
  Captured run = run_captured(sample_catalogue(), {"-q", "--test-threads", "1"});
  // The characters follow the order of kSampleLines: alpha is the first dot, gamma and delta the
  // two i's, then F for beta, throws_int, equality and notes. The failures section is the same as
  // in the pretty report. The std::string is needed because two character pointers cannot be
  // added.
  EXPECT_EQ(mask_times(run.out), "\nrunning 10 tests\n.iiFFFF..F\n" + std::string(kSampleFailures));
}

TEST(JsonReport, PrintsOneObjectPerLine) {
  // Without --exact the filters match parts of names; these five pick one entry each, hence
  // filtered_out 5 of 10.
  Captured run = run_captured(
      sample_catalogue(),
      {"--format", "json", "--test-threads", "1", "alpha", "beta", "gamma", "delta", "throws_int"});
  // beta's failed line comes after the lines of gamma and delta, which are reported while it runs.
  // Keys with nothing to tell are left out rather than written empty: delta has no reason, and
  // alpha alone has a location.
  EXPECT_EQ(mask_times(run.out),
            R"({"type":"suite","event":"started","test_count":5,"format_version":1}
{"type":"test","event":"started","name":"alpha","format_version":1}
{"type":"test","event":"ok","name":"alpha","location":"sample_catalogue.cpp:12:3","exec_time":T,"format_version":1}
{"type":"test","event":"started","name":"beta","format_version":1}
{"type":"test","event":"started","name":"gamma","format_version":1}
{"type":"test","event":"ignored","name":"gamma","exec_time":T,"reason":"needs network","format_version":1}
{"type":"test","event":"started","name":"delta","format_version":1}
{"type":"test","event":"ignored","name":"delta","exec_time":T,"format_version":1}
{"type":"test","event":"failed","name":"beta","exec_time":T,"message":"beta broke\nsecond line","format_version":1}
{"type":"test","event":"started","name":"throws_int","format_version":1}
{"type":"test","event":"failed","name":"throws_int","exec_time":T,"message":"test threw an exception that is not a std::exception","format_version":1}
{"type":"suite","event":"failed","passed":1,"failed":2,"ignored":2,"measured":0,"filtered_out":5,"exec_time":T,"format_version":1}
)");
}

// The name and event of each test line ("started", "ok", ...), in report order.
std::vector<std::pair<std::string, std::string>> test_events(const std::string& report) {
  std::vector<std::pair<std::string, std::string>> events;
  for (const std::string& line : lines_of(report)) {
    // Passes over the suite's lines, which carry no entry name. Lines that get past this must hold
    // both keys, since the searches below do not check for npos.
    if (!line.starts_with(R"({"type":"test","event":")")) continue;
    // The 9 is the length of "event":" with its quotes and colon, and the 8 below that of
    // "name":", so both positions point at the value's first character.
    const std::size_t event = line.find(R"("event":")") + 9;
    const std::size_t name = line.find(R"("name":")") + 8;
    // Each value runs to the next quote, so a name holding an escaped quote would be cut short;
    // the sample names have none. A line with event ok and name alpha gives the pair alpha, ok.
    events.emplace_back(line.substr(name, line.find('"', name) - name),
                        line.substr(event, line.find('"', event) - event));
  }
  return events;
}

TEST(JsonReport, StartsEachEntryOnceBeforeItEnds) {
  Captured run = run_captured(sample_catalogue(), {"--format", "json", "--test-threads", "4"});
  std::map<std::string, std::vector<std::string>> by_name;
  // Lines of different entries interleave on four threads, but appending in report order keeps
  // each entry's own events in sequence.
  for (const auto& [name, event] : test_events(run.out)) by_name[name].push_back(event);
  ASSERT_EQ(by_name.size(), 10U) << run.out;
  for (const auto& [name, events] : by_name) {
    // Exactly two events, one start and one verdict; asserted because the checks below index both.
    ASSERT_EQ(events.size(), 2U) << name << " in " << run.out;
    EXPECT_EQ(events[0], "started") << name;
    EXPECT_NE(events[1], "started") << name;
  }
  // Matches the line up to its newline, so an added field such as a round would make it fail.
  EXPECT_NE(run.out.find(R"({"type":"test","event":"started","name":"gamma","format_version":1})"
                         "\n"),
            std::string::npos)
      << "ignored entries start too, and no round without --repeat: " << run.out;
}

// Each round gives its own started and verdict lines. At the end passed counts both rounds, 2,
// while test_count stays 1 and filtered_out stays 9, as they count entries and not runs.
TEST(JsonReport, NamesTheRoundOfEachEventUnderRepeat) {
  Captured run =
      run_captured(sample_catalogue(), {"--format", "json", "--repeat", "2", "--exact", "alpha"});
  EXPECT_EQ(mask_times(run.out),
            R"({"type":"suite","event":"started","test_count":1,"format_version":1}
{"type":"test","event":"started","name":"alpha","round":1,"format_version":1}
{"type":"test","event":"ok","name":"alpha","round":1,"location":"sample_catalogue.cpp:12:3","exec_time":T,"format_version":1}
{"type":"test","event":"started","name":"alpha","round":2,"format_version":1}
{"type":"test","event":"ok","name":"alpha","round":2,"location":"sample_catalogue.cpp:12:3","exec_time":T,"format_version":1}
{"type":"suite","event":"ok","passed":2,"failed":0,"ignored":0,"measured":0,"filtered_out":9,"exec_time":T,"format_version":1}
)");
}

// The failure's text and its notes share one message, joined by newlines that JSON escapes, so the
// object stays on one line.
TEST(JsonReport, MessagesIncludeNotes) {
  Captured run = run_captured(sample_catalogue(), {"--format=json", "--exact", "notes"});
  EXPECT_NE(run.out.find(R"("message":"notes broke\nkept /tmp/notes-1\nsecond note")"),
            std::string::npos)
      << run.out;
}

// The filter "e" picks seven names, the ignored delta among them. beta and others would fail if
// run, so the success status fits a listing that executes nothing. Adding --ignored narrows the
// list to ignored entries.
TEST(ListReport, ListsSelectedEntriesIgnoredIncludedAndRunsNothing) {
  Captured all = run_captured(sample_catalogue(), {"--list", "e"});
  EXPECT_EQ(all.out,
            "beta: test\ndelta: test\nequality: test\nnotes: test\nquiet_note: test\n"
            "expected_failure: test\nunexpected_pass: test\n\n7 tests, 0 benchmarks\n");
  EXPECT_EQ(all.status, runner::kExitSuccess);
  Captured one = run_captured(sample_catalogue(), {"--list", "--ignored", "gamma"});
  EXPECT_EQ(one.out, "gamma: test\n\n1 test, 0 benchmarks\n");
}

// A listed line has an ignored flag in place of a verdict and has no exec_time, so nothing needs
// masking here.
TEST(ListReport, InJsonGivesEachEntryWithItsLocation) {
  Captured run = run_captured(sample_catalogue(), {"--list", "--format", "json", "--exact", "alpha",
                                                   "gamma", "delta", "equality"});
  EXPECT_EQ(
      run.out,
      R"({"type":"test","event":"listed","name":"alpha","ignored":false,"location":"sample_catalogue.cpp:12:3","format_version":1}
{"type":"test","event":"listed","name":"gamma","ignored":true,"format_version":1}
{"type":"test","event":"listed","name":"delta","ignored":true,"format_version":1}
{"type":"test","event":"listed","name":"equality","ignored":false,"format_version":1}
{"type":"suite","event":"listed","test_count":4,"format_version":1}
)");
  EXPECT_EQ(run.status, runner::kExitSuccess);
}

// A failure whose message holds a NUL and a control byte, then more lines: the bytes a
// product's standard error may hold. Every report keeps all of it.
constexpr runner::Entry kCrashing[] = {
    {.name = "crash",
     .run =
         [] {
           using namespace std::string_literals;
           // The s suffix keeps the length, so the text does not end at the NUL. The literal is
           // split after \x01 because a hex escape takes in every hex digit that follows, and the
           // e of "end" is one.
           throw runner::EqualityFailure(
               "stderr=crash dump\0after\x01"
               "end"s,
               "Some(2)", "Some(0)");
         }},
};

struct BytesCase {
  std::string description;
  std::vector<std::string> args;
  bool junit;         // the JUnit file, not the console
  std::string shown;  // the failure as the report holds it
};

class FailureBytesTest : public testing::TestWithParam<BytesCase> {};

// Only the part holding the failure is searched for, so times need no masking. The search goes by
// length, not up to a NUL, so bytes after the NUL count too.
TEST_P(FailureBytesTest, ReachTheReportWhole) {
  const BytesCase& c = GetParam();
  ScratchDirectory dir;
  std::vector<std::string> args = c.args;
  if (c.junit) args.insert(args.end(), {"--junit", dir.file("report.xml")});
  Captured run = run_captured(kCrashing, args);
  const std::string report = c.junit ? read_file(dir.file("report.xml")) : run.out;
  EXPECT_NE(report.find(c.shown), std::string::npos) << report;
  EXPECT_EQ(run.status, runner::kExitTestFailed);
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Formats, FailureBytesTest,
    testing::Values(
        BytesCase{"pretty",
                  {},
                  false,
                  "---- crash ----\nstderr=crash dump\0after\x01"
                  "end\nobserved: Some(2)\n"
                  "expected: Some(0)\n"s},
        BytesCase{"terse",
                  {"-q"},
                  false,
                  "---- crash ----\nstderr=crash dump\0after\x01"
                  "end\nobserved: Some(2)\n"
                  "expected: Some(0)\n"s},
        BytesCase{
            "json",
            {"--format", "json"},
            false,
            R"j("message":"stderr=crash dump\u0000after\u0001end\nobserved: Some(2)\nexpected: Some(0)")j"},
        // XML 1.0 cannot hold a NUL at all, not even as a reference.
        BytesCase{
            "junit",
            {},
            true,
            R"(<failure message="stderr=crash dump\u{0}after\u{1}end">stderr=crash dump\u{0}after\u{1}end
observed: Some(2)
expected: Some(0)</failure>)"}),
    CaseName());

struct ColorCase {
  std::string description;
  std::vector<std::string> args;
  // What the console is told about its output; the run is captured either way.
  bool terminal;
  bool colored;
};

class ColorTest : public testing::TestWithParam<ColorCase> {};

TEST_P(ColorTest, ColorsOnlyTheVerdictWords) {
  const ColorCase& c = GetParam();
  std::vector<std::string> args = c.args;
  args.insert(args.end(), {"--test-threads", "1", "alpha", "beta", "gamma"});
  Captured run = run_captured(sample_catalogue(), args, {.terminal = c.terminal});
  // Braces mark the words that may be painted. Everything outside them must come out without
  // escape codes.
  std::string expected = R"(
running 3 tests
test alpha ... {ok}
test gamma ... {ignored}, needs network
test beta ... {FAILED}

failures:

---- beta ----
beta broke
second line

failures:
    beta

test result: {FAILED}. 1 passed; 1 failed; 1 ignored; 0 measured; 7 filtered out; finished in Ts

)";
  auto replace = [&](const std::string& word, const std::string& code) {
    std::string marked = "{" + word + "}";
    std::string painted = c.colored ? "\x1b[" + code + "m" + word + "\x1b[0m" : word;
    // Loops because FAILED is marked twice, in beta's verdict and in the result line. It ends
    // because the replacement has no braces: {ok} becomes ok, or ok between its colour code and
    // the reset.
    for (auto at = expected.find(marked); at != std::string::npos; at = expected.find(marked)) {
      expected.replace(at, marked.size(), painted);
    }
  };
  replace("ok", "32");
  replace("FAILED", "31");
  replace("ignored", "33");
  EXPECT_EQ(mask_times(run.out), expected);
}

// Rows without --color follow the terminal flag; the always and never rows set it to the opposite
// of what they expect, so the option must win.
INSTANTIATE_TEST_SUITE_P(
    Table, ColorTest,
    testing::Values(ColorCase{"auto on a terminal", {}, true, true},
                    ColorCase{"auto elsewhere", {}, false, false},
                    ColorCase{"always", {"--color", "always"}, false, true},
                    ColorCase{"never on a terminal", {"--color", "never"}, true, false}),
    CaseName());

// ---- The run's facts ----------------------------------------------------------------

const std::vector<runner::RunFact> kFacts = {
    {"product", "/opt/vrel & co (12 bytes, modified 2026-12-17T13:48:02Z)",
     runner::Datum::Fields{
         {"path", "/opt/vrel & co"}, {"bytes", 12}, {"modified", "2026-12-17T13:48:02Z"}}},
    {"time_scale", "0.5", 0.5},
};
// Facts as standard error shows them: the readable text, with "time scale" spelt with a space.
// JSON uses the name time_scale and the typed value instead, an object or a number. The ampersand
// in the path shows that JUnit escapes it.
constexpr std::string_view kFactLines =
    "product: /opt/vrel & co (12 bytes, modified 2026-12-17T13:48:02Z)\ntime scale: 0.5\n";

struct FactsCase {
  std::string description;
  std::vector<std::string> args;  // besides --exact alpha
  bool junit;                     // `shown` is in the JUnit file, not on standard output
  std::string_view err;           // standard error, whole
  std::string shown;              // in the report, masked
};

class RunFacts : public testing::TestWithParam<FactsCase> {};

// Standard error is compared whole, so that a fact line missing or one too many fails. The report
// is only searched for the row's text, after masking.
TEST_P(RunFacts, ComeBeforeTheFirstVerdictInEveryFormat) {
  const FactsCase& c = GetParam();
  const ScratchDirectory scratch;
  std::vector<std::string> args = {"--exact", "alpha"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  if (c.junit) args.insert(args.end(), {"--junit", scratch.file("report.xml")});
  const Captured run = run_captured(sample_catalogue(), args, {.facts = kFacts});
  EXPECT_EQ(run.status, runner::kExitSuccess);
  EXPECT_EQ(run.err, c.err);
  const std::string report = mask_times(c.junit ? read_file(scratch.file("report.xml")) : run.out);
  EXPECT_NE(report.find(c.shown), std::string::npos) << report;
}

// Pretty and terse keep their usual standard output, as the facts go to standard error. JSON also
// puts them in the suite's started line, before any entry. The junit row's text runs from the end
// of the testsuite tag to the first testcase, which pins the properties between the two.
INSTANTIATE_TEST_SUITE_P(
    Formats, RunFacts,
    testing::Values(
        FactsCase{"pretty", {}, false, kFactLines, "\nrunning 1 test\ntest alpha ... ok\n"},
        FactsCase{"terse", {"-q"}, false, kFactLines, "\nrunning 1 test\n.\n"},
        FactsCase{"json",
                  {"--format", "json"},
                  false,
                  kFactLines,
                  R"({"type":"suite","event":"started","test_count":1,)"
                  R"("product":{"path":"/opt/vrel & co","bytes":12,)"
                  R"("modified":"2026-12-17T13:48:02Z"},"time_scale":0.5,"format_version":1})"
                  "\n"},
        // The properties come first in the testsuite; the console has the lines as ever.
        FactsCase{"junit",
                  {},
                  true,
                  kFactLines,
                  "time=\"T\">\n    <properties>\n"
                  "      <property name=\"product\" value=\"/opt/vrel &amp; co (12 bytes, "
                  "modified 2026-12-17T13:48:02Z)\"/>\n"
                  "      <property name=\"time_scale\" value=\"0.5\"/>\n"
                  "    </properties>\n    <testcase name=\"alpha\""},
        // A listing judges nothing: no facts.
        FactsCase{"listing", {"--list"}, false, "", "alpha: test\n\n1 test, 0 benchmarks\n"},
        FactsCase{"json listing",
                  {"--list", "--format", "json"},
                  false,
                  "",
                  R"({"type":"suite","event":"listed","test_count":1,"format_version":1})"}),
    CaseName());

// Standard output stays empty on a usage error, so whatever reads the report from there is not
// handed the error text.
TEST(UsageReport, ErrorGoesToStandardErrorWithAHint) {
  Captured run = run_captured(sample_catalogue(), {"--bogus"});
  EXPECT_EQ(run.status, runner::kExitUsage);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "error: unknown option '--bogus'\nTry 'sample --help' for usage.\n");
}

TEST(UsageReport, HelpGoesToStandardOutput) {
  Captured run = run_captured(sample_catalogue(), {"--help"});
  EXPECT_EQ(run.status, runner::kExitSuccess);
  // Only the first line is pinned, so options can be added to the help without touching this test.
  EXPECT_TRUE(run.out.starts_with("Usage: sample [OPTIONS] [FILTERS...]\n")) << run.out;
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace runner_test
