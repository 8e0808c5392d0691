// Under GitHub Actions (GITHUB_ACTIONS=true): the workflow commands after the console's
// report, escaped and bounded as the runner reads them; the step summary appended to
// GITHUB_STEP_SUMMARY, bounded whatever a failure quotes; and elsewhere nothing changes.
#include "runner/report/report_github.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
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

struct EscapeCase {
  std::string description;
  std::string text;
  std::string message;   // as a command's message
  std::string property;  // as a property's value
};

class GithubEscape : public testing::TestWithParam<EscapeCase> {};

TEST_P(GithubEscape, AsTheRunnerReadsIt) {
  EXPECT_EQ(runner::github_message(GetParam().text), GetParam().message);
  EXPECT_EQ(runner::github_property(GetParam().text), GetParam().property);
}

INSTANTIATE_TEST_SUITE_P(Texts, GithubEscape,
                         testing::Values(
                             // nothing to escape
                             EscapeCase{"plain", "exit code 2", "exit code 2", "exit code 2"},
                             // the escape character itself first, so that %0A in a text stays text
                             EscapeCase{"percent", "100% %0A", "100%25 %250A", "100%25 %250A"},
                             // line ends: one command per line
                             EscapeCase{"line_ends", "a\r\nb\n", "a%0D%0Ab%0A", "a%0D%0Ab%0A"},
                             // what separates properties, escaped in a property only
                             EscapeCase{"separators", "f.cpp:12,x", "f.cpp:12,x", "f.cpp%3A12%2Cx"},
                             // bytes that are no UTF-8 become U+FFFD
                             EscapeCase{"bad_utf8", "a\xff", "a\xEF\xBF\xBD", "a\xEF\xBF\xBD"}),
                         CaseName());

TEST(GithubEscape, StaysUnder4KiBOnWholeCharactersAndEscapes) {
  const std::string accents = runner::github_message(std::string(5000, 'a') + "\xC3\xA9");
  EXPECT_EQ(accents, std::string(runner::kAnnotationTextBytes, 'a'));
  std::string e_acute;
  for (int i = 0; i < 3000; ++i) e_acute += "\xC3\xA9";
  const std::string cut = runner::github_message(e_acute);
  EXPECT_EQ(cut.size(), runner::kAnnotationTextBytes - 1) << "2047 whole characters";
  const std::string percents = runner::github_message(std::string(2000, '%'));
  EXPECT_EQ(percents.size(), 1365U * 3) << "no escape cut in two";
}

struct GithubRun {
  Captured run;
  std::string summary;  // what the step summary file holds after it
};

GithubRun run_under_github(std::span<const runner::Entry> catalogue,
                           const std::vector<std::string>& args) {
  ScratchDirectory dir;
  const std::string summary = dir.file("summary.md");
  std::ofstream(summary, std::ios::binary) << "an earlier step's summary\n";
  const Environment environment{{"GITHUB_ACTIONS", "true"}, {"GITHUB_STEP_SUMMARY", summary}};
  Captured run = run_captured(catalogue, args, {.environment = environment});
  return {std::move(run), read_file(summary)};
}

TEST(GithubActions, AnnotatesEachFailureAfterTheConsolesReport) {
  const std::vector<std::string> args = {"--exact", "alpha",          "beta", "gamma",
                                         "notes",   "--test-threads", "1"};
  const Captured plain = run_captured(sample_catalogue(), args);
  const GithubRun github = run_under_github(sample_catalogue(), args);
  EXPECT_EQ(github.run.status, runner::kExitTestFailed);
  EXPECT_EQ(mask_times(github.run.out), mask_times(plain.out) +
                                            "::error title=beta::beta broke\n"
                                            "::error title=notes::notes broke\n");
}

TEST(GithubActions, AppendsABoundedSummaryToTheStepsFile) {
  const GithubRun github = run_under_github(sample_catalogue(), {"--exact", "alpha", "beta"});
  EXPECT_TRUE(github.summary.starts_with("an earlier step's summary\n### sample: FAILED\n"))
      << github.summary;
  EXPECT_NE(github.summary.find("| alpha | ok | "), std::string::npos) << github.summary;
  EXPECT_NE(github.summary.find("| beta | **FAILED** | "), std::string::npos);
  EXPECT_NE(github.summary.find("#### beta\n\n```text\nbeta broke\nsecond line\n```\n"),
            std::string::npos)
      << github.summary;
}

// One failure of ENTRY with MESSAGE told to a GitHub reporter named PROGRAM: its
// annotations and the step summary.
struct GithubReport {
  std::string annotations;
  std::string summary;
};
GithubReport github_report(const runner::Entry& entry, const std::string& message,
                           const std::string& program = "suite") {
  ScratchDirectory dir;
  std::ostringstream out;
  runner::GithubReporter reporter(out, {.annotate = true, .step_summary = dir.file("summary.md")},
                                  program);
  reporter.run_started(1, {});
  runner::EntryResult result;
  result.entry = &entry;
  result.verdict = runner::Verdict::failed;
  result.message = message;
  reporter.entry_finished(result);
  reporter.run_finished({.failed = 1});
  return {out.str(), read_file(dir.file("summary.md"))};
}

constexpr runner::Entry kChecking{.name = "checks", .location = {"checks.cpp", 3, 1}};

// The annotation's one line says what failed and, when the message ends with them, the
// compared values, which a first line quoting an output would leave out.
TEST(GithubActions, AnnotationLineCarriesTheComparedValues) {
  const struct {
    std::string message;
    std::string line;
  } rows[] = {
      {"exit 0; got code=None stdout=\nfirst\nsecond\n\nobserved: None\nexpected: Some(0)",
       "exit 0; got code=None stdout= (observed: None, expected: Some(0))"},
      // No compared values: the first line alone.
      {"it broke\nsecond line", "it broke"},
      {"\nobserved: 1\nexpected: 2", "failed (observed: 1, expected: 2)"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(github_report(kChecking, row.message).annotations,
              "::error file=checks.cpp,line=3,title=checks::" + row.line + "\n");
  }
}

// The summary escapes only what Markdown would take for markup, so that it reads well raw.
TEST(GithubActions, SummaryEscapesOnlyWhatMarkdownWouldMisread) {
  const struct {
    std::string text;
    std::string shown;
  } rows[] = {
      // Paths, parentheses, commas, dashes and dots inside stay as they are.
      {"/opt/vrel/bin/vrel (5855888 bytes, modified 2026-12-18T06:27:42Z)",
       "/opt/vrel/bin/vrel (5855888 bytes, modified 2026-12-18T06:27:42Z)"},
      // Emphasis, code, links, HTML, table cells and the escape itself.
      {"a_b*c`d\\e[f]<g>|h", "a\\_b\\*c\\`d\\\\e\\[f\\]\\<g\\>\\|h"},
      // What would begin a heading or a list at the start, and only there.
      {"# x #", "\\# x #"},
      {"- x -", "\\- x -"},
      {"+ x +", "\\+ x +"},
      {"12. x 3.", "12\\. x 3."},
      {"12 apples.", "12 apples."},
  };
  for (const auto& row : rows) {
    const std::string summary = github_report(kChecking, "broke", row.text).summary;
    EXPECT_TRUE(summary.starts_with("### " + row.shown + ": FAILED\n")) << summary;
  }
}

constexpr runner::Entry kFlooding{.name = "floods", .location = {"flood.cpp", 7, 1}};

// A failure quoting a mebibyte, backticks included, then two thousand more rounds of it: the
// summary stays under 64 KiB, its code block unbroken, and says what it left out; one
// annotation for the entry, however many rounds it failed, under 4 KiB.
TEST(GithubActions, SummaryStaysBoundedWhateverTheFailuresQuote) {
  ScratchDirectory dir;
  std::ostringstream out;
  runner::GithubReporter reporter(out, {.annotate = true, .step_summary = dir.file("summary.md")},
                                  "suite");
  reporter.run_started(1, {});
  runner::EntryResult result;
  result.entry = &kFlooding;
  result.verdict = runner::Verdict::failed;
  result.message = "``` " + std::string(1 << 20, 'x') + "\nrest";
  for (std::size_t round = 1; round <= 2000; ++round) {
    result.round = round;
    reporter.entry_finished(result);
  }
  runner::Summary summary_counts;
  summary_counts.failed = 2000;
  reporter.run_finished(summary_counts);

  const std::string summary = read_file(dir.file("summary.md"));
  EXPECT_LE(summary.size(), runner::kStepSummaryBytes);
  EXPECT_NE(summary.find("````text\n``` xxx"), std::string::npos) << "a fence it cannot close";
  EXPECT_NE(summary.find(" rows and "), std::string::npos);
  EXPECT_NE(summary.find("not shown: the summary is kept under 64 KiB"), std::string::npos);
  const std::string annotations = out.str();
  EXPECT_TRUE(annotations.starts_with("::error file=flood.cpp,line=7,title=floods::``` xxx"));
  EXPECT_EQ(annotations.find("::error", 1), std::string::npos);
  EXPECT_LE(annotations.size(), 4096U + 64);
}

// Without GITHUB_ACTIONS=true the run is as it always was, and writes no summary.
TEST(GithubActions, ElsewhereNothingChanges) {
  ScratchDirectory dir;
  const std::string summary = dir.file("summary.md");
  const std::vector<std::string> args = {"--exact", "alpha",          "beta", "--format",
                                         "json",    "--test-threads", "1"};
  const Captured plain = run_captured(sample_catalogue(), args);
  for (const std::string_view value : {"", "false", "1"}) {
    const Environment environment{{"GITHUB_ACTIONS", std::string(value)},
                                  {"GITHUB_STEP_SUMMARY", summary}};
    const Captured run = run_captured(sample_catalogue(), args, {.environment = environment});
    EXPECT_EQ(mask_times(run.out), mask_times(plain.out)) << "GITHUB_ACTIONS=" << value;
    EXPECT_EQ(run.err, plain.err);
  }
  EXPECT_FALSE(std::filesystem::exists(summary));
}

// The JSON lines stay JSON lines: no command among them; the summary is written all the same.
TEST(GithubActions, LeavesJsonLinesAlone) {
  const std::vector<std::string> args = {"--exact", "beta", "--format", "json"};
  const Captured plain = run_captured(sample_catalogue(), args);
  const GithubRun github = run_under_github(sample_catalogue(), args);
  EXPECT_EQ(mask_times(github.run.out), mask_times(plain.out));
  EXPECT_NE(github.summary.find("#### beta"), std::string::npos);
}

}  // namespace
}  // namespace runner_test
