// What the suite's reports hold, as a user's tools read them: every byte of a product's
// failure (a NUL, a control byte and the lines after them) in each format, and source
// locations relative to the project's root, never the build machine's directory.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "unittest/suite/expected_confinement.h"
#include "unittest/support/case_name.h"
#include "unittest/support/child.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"

namespace robustness {
namespace {

using namespace std::literals;
using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows
using test_support::ScratchDirectory;

constexpr auto kSuiteLimit = 60s;
constexpr std::string_view kSignoff = "signoff_listener_exits_zero";

// What one run of a suite wrote: its standard output, or the JUnit file when asked for one.
struct SuiteRun {
  test_support::ChildEnd outcome;
  std::string report;
};

// ADDED: NAME=VALUE pairs on top of this process's environment.
SuiteRun run_suite(const char* suite, const std::vector<std::string>& arguments, bool junit,
                   const std::vector<std::string>& added = {}) {
  ScratchDirectory tmpdir;
  const std::string junit_path = tmpdir.file("report.xml");
  std::vector<std::string> argv = {suite};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  if (junit) argv.insert(argv.end(), {"--junit", junit_path});
  std::vector<std::string> dropped = {"TMPDIR"};
  std::vector<std::string> environment = {"TMPDIR=" + tmpdir.path().string()};
  for (const std::string& variable : added) {
    dropped.push_back(variable.substr(0, variable.find('=')));
    environment.push_back(variable);
  }
  SuiteRun run{
      test_support::run_child({.argv = std::move(argv),
                               .environment = test_support::environment_with(dropped, environment)},
                              kSuiteLimit),
      {}};
  run.report = junit ? test_support::read_file(junit_path) : run.outcome.out;
  return run;
}

struct ReportCase {
  const char* name;
  std::vector<std::string> arguments;
  bool junit;                                     // the JUnit file, not standard output
  std::string_view shown;                         // in the report
  std::vector<std::string_view> also_shown = {};  // in the report too
};

// The product writes "crash dump", a NUL, "after", \x01 and "end" to stderr and exits 2;
// the scenario's exit-code check shows that stderr, then both codes; the note on the
// product's run follows, its stderr not repeated there; the JSON event has the run's facts
// as fields, the JUnit testcase its stderr as <system-err>; the block ends with the line
// that reruns the scenario.
class FailureBytes : public testing::TestWithParam<ReportCase> {};

TEST_P(FailureBytes, ReachEveryReportFormat) {
  const ReportCase& row = GetParam();
  std::vector<std::string> arguments = {"--exact", std::string(kSignoff)};
  arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
  const SuiteRun run = run_suite(FILE_DROP_FAULTY_SUITE, arguments, row.junit,
                                 {"FAULTY_VREL_FAULT=crash-dump+exit-2"});
  EXPECT_EQ(run.outcome.exit_code, 101) << run.outcome.err;
  EXPECT_NE(run.report.find(row.shown), std::string::npos) << run.report;
  for (const std::string_view shown : row.also_shown) {
    EXPECT_NE(run.report.find(shown), std::string::npos) << shown << " in:\n" << run.report;
  }
}

constexpr std::string_view kPlainFailure =
    "stderr=signoff dropped\ncrash dump\0after\x01"
    "end\nfaulty_vrel: exit 2 on purpose\n\nobserved: Some(2)\nexpected: Some(0)\n"
    "product run 1 of 1: '"sv;
constexpr std::string_view kPlainRunEnd =
    "\n  standard output (0 bytes)\n  standard error (68 bytes): shown in the message above\n";

// The JSON run's last facts, its confinement's where runs are confined here.
const std::string kJsonRunEnd =
    R"j("stdout":"","stdout_bytes":0,"stderr":"signoff dropped\ncrash dump\u0000after\u0001end\nfaulty_vrel: exit 2 on purpose\n","stderr_bytes":68)j" +
    suite_test::default_confinement_field() + R"j(}],"rerun":"FILE_DROP_KEEP_SANDBOX=1 )j";

INSTANTIATE_TEST_SUITE_P(
    Formats, FailureBytes,
    testing::Values(
        ReportCase{"Pretty", {}, false, kPlainFailure, {kPlainRunEnd}},
        ReportCase{"Terse", {"-q"}, false, kPlainFailure, {kPlainRunEnd}},
        ReportCase{
            "Json",
            {"--format", "json"},
            false,
            R"j(stderr=signoff dropped\ncrash dump\u0000after\u0001end\nfaulty_vrel: exit 2 on purpose\n\nobserved: Some(2)\nexpected: Some(0)\nproduct run 1 of 1: ')j",
            {R"j(\n  standard output (0 bytes)\n  standard error (68 bytes): shown in the message above","runs":[{"command":[")j",
             R"j("time_limit":15,"ended":{"how":"exited","code":2,"seconds":)j", kJsonRunEnd,
             R"j( --exact signoff_listener_exits_zero","format_version":1})j"}},
        // XML 1.0 cannot hold a NUL or \x01 even as a reference.
        ReportCase{
            "Junit",
            {},
            true,
            "stderr=signoff dropped\ncrash dump\\u{0}after\\u{1}end\nfaulty_vrel: exit 2 "
            "on purpose\n\nobserved: Some(2)\nexpected: Some(0)\nproduct run 1 of 1: '",
            {"\n  standard output (0 bytes)\n  standard error (68 bytes): shown in the message "
             "above\nrerun: FILE_DROP_KEEP_SANDBOX=1 ",
             " --exact signoff_listener_exits_zero</failure>\n      <system-err>product run 1 of "
             "1, standard error:\nsignoff dropped\ncrash dump\\u{0}after\\u{1}end\nfaulty_vrel: "
             "exit 2 on purpose\n</system-err>\n    </testcase>"}}),
    CaseName());

// ---- How a product's run ended, in every format ------------------------------------------

// What one fault of faulty_vrel makes of the signoff scenario's product run.
struct FaultEnd {
  std::string_view fault;          // FAULTY_VREL_FAULT
  std::string_view ended;          // the run note's "ended:", a regex
  std::string_view json_how;       // the JSON run's "ended" fields before "seconds", a regex
  std::string_view stderr_text;    // the product's standard error, whole
  std::string_view scale = "0.1";  // FILE_DROP_TIME_SCALE
};

// Limits are scaled by 0.1 for these runs: a hang is stopped after 1.5 s, with a grace of
// 0.1 s between its SIGTERM and the SIGKILL. Its note says a slower build may need a larger
// time scale.
#define SLOW_BUILD_HINT_PATTERN \
  R"(; a slower build \(a sanitizer, Valgrind, an emulator\) may need FILE_DROP_TIME_SCALE=2 or more)"
constexpr FaultEnd kHang{
    "hang",
    R"(stopped at its limit of 1\.5 s: SIGTERM, ended within the grace of 0\.1 s)" SLOW_BUILD_HINT_PATTERN,
    R"("how":"time_limit")", "signoff dropped\nfaulty_vrel: hanging until stopped\n"};
// It answers the SIGTERM by writing a line and exiting 0: the line is kept, and the run is
// still a stopped one, no exit code. Scaled by 0.5: a grace of 0.5 s to answer within, even
// on a loaded machine.
constexpr FaultEnd kHangFlushing{
    "hang-flushing-on-sigterm",
    R"(stopped at its limit of 7\.5 s: SIGTERM, ended within the grace of 0\.5 s)" SLOW_BUILD_HINT_PATTERN,
    R"("how":"time_limit")",
    "signoff dropped\nfaulty_vrel: hanging until stopped\nfaulty_vrel: flushed on SIGTERM\n",
    "0.5"};
// It ignores the SIGTERM: killed once the grace is spent.
constexpr FaultEnd kHangIgnoring{
    "hang-ignoring-sigterm",
    R"(stopped at its limit of 1\.5 s: SIGTERM, then SIGKILL after 0\.1 s)" SLOW_BUILD_HINT_PATTERN,
    R"("how":"time_limit")", "signoff dropped\nfaulty_vrel: hanging until stopped\n"};
constexpr FaultEnd kSegfault{"crash", R"(killed by signal 11 \(SIGSEGV\) after [0-9.]+ s)",
                             R"("how":"signal","signal":11)",
                             "signoff dropped\nfaulty_vrel: crashing\n"};
constexpr FaultEnd kExitOne{"exit-1", R"(exited with code 1 after [0-9.]+ s)",
                            R"("how":"exited","code":1)",
                            "signoff dropped\nfaulty_vrel: exit 1 on purpose\n"};

enum class Format { pretty, json, junit };

struct EndCase {
  const char* name;
  const FaultEnd* fault;
  Format format;
};

// TEXT matched as it is.
std::string literal(std::string_view text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(std::string(text), special, R"(\$&)");
}

// TEXT as a JSON string's inside has it (its newlines, the only escapes these texts need).
std::string json_inside(std::string_view text) {
  return std::regex_replace(std::string(text), std::regex("\n"), R"(\n)");
}

// What the report in FORMAT must hold for FAULT: how the run ended, and the product's
// standard error in the failure message and where the format keeps a run's outputs.
std::vector<std::string> expected_in(const FaultEnd& fault, Format format) {
  const std::string ended(fault.ended);
  switch (format) {
    case Format::pretty:
      return {"stderr=" + literal(fault.stderr_text) + "\nobserved: ",
              "\n  ended: " + ended +
                  "\n  standard output \\(0 bytes\\)\n  standard error \\([0-9]+ bytes\\): "
                  "shown in the message above\n"};
    case Format::json:
      return {"stderr=" + literal(json_inside(fault.stderr_text)) + R"(\\nobserved: )",
              R"(\\n  ended: )" + ended + R"(\\n)",
              R"("ended":\{)" + std::string(fault.json_how) + R"(,"seconds":[0-9.e-]+\})",
              R"("stderr":")" + literal(json_inside(fault.stderr_text)) + '"'};
    case Format::junit:
      return {"stderr=" + literal(fault.stderr_text) + "\nobserved: ", "\n  ended: " + ended + "\n",
              "<system-err>product run 1 of 1, standard error:\n" + literal(fault.stderr_text) +
                  "</system-err>"};
  }
  return {};
}

class ProductEnds : public testing::TestWithParam<EndCase> {};

TEST_P(ProductEnds, AreToldInEveryReportFormat) {
  const EndCase& row = GetParam();
  std::vector<std::string> arguments = {"--exact", std::string(kSignoff)};
  if (row.format == Format::json) arguments.insert(arguments.end(), {"--format", "json"});
  const SuiteRun run = run_suite(FILE_DROP_FAULTY_SUITE, arguments, row.format == Format::junit,
                                 {"FAULTY_VREL_FAULT=" + std::string(row.fault->fault),
                                  "FILE_DROP_TIME_SCALE=" + std::string(row.fault->scale)});
  EXPECT_EQ(run.outcome.exit_code, 101) << run.outcome.err;
  for (const std::string& shown : expected_in(*row.fault, row.format)) {
    EXPECT_TRUE(std::regex_search(run.report, std::regex(shown))) << shown << "\nin:\n"
                                                                  << run.report;
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, ProductEnds,
                         testing::Values(
                             // Still running at its limit: stopped, its standard error so far kept.
                             EndCase{"HangPretty", &kHang, Format::pretty},
                             EndCase{"HangJson", &kHang, Format::json},
                             EndCase{"HangJunit", &kHang, Format::junit},
                             // Answering the SIGTERM, or ignoring it: stopped all the same.
                             EndCase{"HangFlushingPretty", &kHangFlushing, Format::pretty},
                             EndCase{"HangIgnoringPretty", &kHangIgnoring, Format::pretty},
                             // A SIGSEGV: the signal by number and name, after its time.
                             EndCase{"SegfaultPretty", &kSegfault, Format::pretty},
                             EndCase{"SegfaultJson", &kSegfault, Format::json},
                             EndCase{"SegfaultJunit", &kSegfault, Format::junit},
                             // Exit 1 with a message on standard error: the code, and the message.
                             EndCase{"ExitOnePretty", &kExitOne, Format::pretty},
                             EndCase{"ExitOneJson", &kExitOne, Format::json},
                             EndCase{"ExitOneJunit", &kExitOne, Format::junit}),
                         CaseName());

// Where the product leaves its process: each is a leak alike.
struct LeakFault {
  const char* name;
  const char* fault;  // FAULTY_VREL_FAULT
};

// The product leaves a process behind and the scenario passes: the leak's line is on
// standard error and a note of the scenario in every report format.
class LeakNotes : public testing::TestWithParam<std::tuple<LeakFault, ReportCase>> {};

TEST_P(LeakNotes, ReachEveryReportFormatThoughTheScenarioPassed) {
  const auto& [leak, row] = GetParam();
  std::vector<std::string> arguments = {"--exact", std::string(kSignoff)};
  arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
  const SuiteRun run = run_suite(FILE_DROP_FAULTY_SUITE, arguments, row.junit,
                                 {"FAULTY_VREL_FAULT=" + std::string(leak.fault)});
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.err;
  const std::regex line("leaked process [0-9]+ \\(faulty_vrel\\) after scenario " +
                        std::string(kSignoff) + ": killed");
  EXPECT_TRUE(std::regex_search(run.outcome.err, line)) << run.outcome.err;
  EXPECT_TRUE(std::regex_search(run.report, std::regex(std::string(row.shown)))) << run.report;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, LeakNotes,
    testing::Combine(
        testing::Values(
            // a child in a session of its own
            LeakFault{"OwnSession", "leak"},
            // a child still in the product's own group, as a shell's `cmd &` leaves it
            LeakFault{"OwnGroup", "leak-in-group"}),
        testing::Values(
            ReportCase{"Pretty",
                       {},
                       false,
                       "\nnotes:\n\n---- signoff_listener_exits_zero ----\n"
                       "leaked process [0-9]+ \\(faulty_vrel\\) after scenario "
                       "signoff_listener_exits_zero: killed\n\ntest result: ok\\."},
            // the process a field of the verdict's event, and its line a note event after it
            ReportCase{
                "Json",
                {"--format", "json"},
                false,
                "\"leaked\":\\[\\{\"pid\":[0-9]+,\"name\":\"faulty_vrel\"\\}\\],"
                "\"format_version\":1\\}\n"
                "\\{\"type\":\"test\",\"event\":\"note\",\"name\":\"signoff_listener_exits_zero\","
                "\"note\":\"leaked process [0-9]+ \\(faulty_vrel\\) after scenario "
                "signoff_listener_exits_zero: killed\",\"format_version\":1\\}"},
            ReportCase{"Junit",
                       {},
                       true,
                       "<system-err>leaked process [0-9]+ \\(faulty_vrel\\) after scenario "
                       "signoff_listener_exits_zero: killed\n</system-err>\n    </testcase>"})),
    [](const auto& row) {
      return std::string(std::get<0>(row.param).name) + std::get<1>(row.param).name;
    });

// ---- FILE_DROP_LEAKS=fail ----------------------------------------------------------------

struct FailingLeak {
  const char* name;
  const char* fault;  // FAULTY_VREL_FAULT
  // The scenario's failure message and notes up to its run's note, pids shown as PID.
  std::string_view message;
};

void PrintTo(const FailingLeak& row, std::ostream* out) {
  *out << row.name;
}

constexpr std::string_view kLeakFailure =
    "product run 1 left a process running after it exited: PID (faulty_vrel)";

class LeaksFail : public testing::TestWithParam<FailingLeak> {};

TEST_P(LeaksFail, TheScenarioOfARunThatLeftAProcessNamingIt) {
  const SuiteRun run = run_suite(
      FILE_DROP_FAULTY_SUITE, {"--exact", std::string(kSignoff)}, false,
      {"FAULTY_VREL_FAULT=" + std::string(GetParam().fault), "FILE_DROP_LEAKS=fail", "NO_COLOR=1"});
  EXPECT_EQ(run.outcome.exit_code, 101) << run.outcome.err;
  const std::string masked =
      std::regex_replace(run.report, std::regex("[0-9]+ \\(faulty_vrel\\)"), "PID (faulty_vrel)");
  EXPECT_NE(masked.find(fmt::format("---- {} ----\n{}\nproduct run 1 of 1: ", kSignoff,
                                    GetParam().message)),
            std::string::npos)
      << masked;
  // Still a fact of the result, as with the default FILE_DROP_LEAKS=report.
  EXPECT_NE(masked.find(fmt::format("leaked process PID (faulty_vrel) after scenario {}: killed",
                                    kSignoff)),
            std::string::npos)
      << masked;
}

INSTANTIATE_TEST_SUITE_P(
    Leaks, LeaksFail,
    testing::Values(
        // the checks passed: the leak is the message
        FailingLeak{"in_its_group", "leak-in-group", kLeakFailure},
        FailingLeak{"in_a_session_of_its_own", "leak", kLeakFailure},
        // the checks failed: their message stays word for word, the leak a note after it
        FailingLeak{"after_a_failed_check", "exit-2+leak-in-group",
                    "signoff teardown MUST exit 0 (D10 + D12 + SC5); got code=Some(2) "
                    "stderr=signoff dropped\nfaulty_vrel: exit 2 on purpose\n\nobserved: "
                    "Some(2)\nexpected: Some(0)\nproduct run 1 left a process running after it "
                    "exited: PID (faulty_vrel)"}),
    test_support::CaseName());

// ---- A product that floods its outputs, in every format --------------------------------

// Where a flooding run's whole outputs go: the setting that names the folder, if any.
enum class OutputFolder { none, own_setting, bazels };

struct FloodCase {
  const char* name;
  Format format;
  OutputFolder folder;
};

// What an excerpt shows of an output: its first 16 KiB and its last 48 KiB, the flood having
// no line end. The suite keeps up to 66 MiB of each; a slow build (a sanitizer's) may read
// less before the limit.
constexpr std::size_t kShownBytes = (std::size_t{16} << 10U) + (std::size_t{48} << 10U);
constexpr std::size_t kKeptBytes = std::size_t{66} << 20U;

// The count of the marker that stands for FILE's output in REPORT; nothing when none does.
std::optional<std::size_t> left_out_for(const std::string& report, const std::string& file) {
  std::smatch match;
  if (!std::regex_search(
          report, match,
          std::regex(R"(\[\.\.\. ([0-9]+) bytes not shown: the whole output is in )" +
                     literal(file) + R"( \.\.\.\])"))) {
    return std::nullopt;
  }
  return std::stoul(match[1].str());
}

class Flood : public testing::TestWithParam<FloodCase> {};

// The signoff scenario's product writes 'f' to both outputs until stopped at its limit: the
// report quotes each output as an excerpt within bounds, its marker naming the file that
// holds every byte the suite kept, or the setting that would.
TEST_P(Flood, IsQuotedWithinBoundsAndKeptWholeInFiles) {
  const FloodCase& row = GetParam();
  const ScratchDirectory outputs;
  std::vector<std::string> settings = {"MISBEHAVING_FLOOD=1", "FILE_DROP_TIME_SCALE=0.1",
                                       "FILE_DROP_OUTPUT_DIR=", "TEST_UNDECLARED_OUTPUTS_DIR="};
  if (row.folder == OutputFolder::own_setting) {
    settings[2] += outputs.path().string();
  } else if (row.folder == OutputFolder::bazels) {
    settings[3] += outputs.path().string();
  }
  std::vector<std::string> arguments = {"--exact", std::string(kSignoff)};
  if (row.format == Format::json) arguments.insert(arguments.end(), {"--format", "json"});
  const SuiteRun run = run_suite(SLEEPY_SUITE, arguments, row.format == Format::junit, settings);
  EXPECT_EQ(run.outcome.exit_code, 101) << run.outcome.err;
  EXPECT_LT(run.report.size(), std::size_t{512} << 10U) << "bounded";

  const std::filesystem::path folder = outputs.path() / kSignoff;
  if (row.folder == OutputFolder::none) {
    EXPECT_TRUE(std::regex_search(
        run.report, std::regex(R"(\[\.\.\. [0-9]+ bytes not shown; FILE_DROP_OUTPUT_DIR=DIR )"
                               R"(keeps whole outputs \.\.\.\])")));
    EXPECT_EQ(outputs.entries(), std::vector<std::string>{}) << "no folder, no files";
    return;
  }
  for (const char* name : {"run-1.stdout", "run-1.stderr"}) {
    const std::string file = (folder / name).string();
    const std::optional<std::size_t> left_out = left_out_for(run.report, file);
    ASSERT_TRUE(left_out.has_value()) << "no marker names " << file;
    // Every kept byte: what the excerpt shows and what it counts as left out.
    const std::string whole = test_support::read_file(file);
    EXPECT_EQ(whole.size(), *left_out + kShownBytes) << file;
    EXPECT_LE(whole.size(), kKeptBytes) << file;
    EXPECT_EQ(whole.find_first_not_of('f'), std::string::npos) << file;
  }
  if (row.format == Format::junit) {
    EXPECT_NE(run.report.find("[[ATTACHMENT|" + (folder / "run-1.stderr").string() + "]]\n"),
              std::string::npos);
  }
  if (row.format == Format::json) {
    EXPECT_NE(run.report.find(R"("stderr_file":")" + (folder / "run-1.stderr").string() + '"'),
              std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Flood,
    testing::Values(FloodCase{"Pretty", Format::pretty, OutputFolder::own_setting},
                    FloodCase{"Json", Format::json, OutputFolder::own_setting},
                    FloodCase{"Junit", Format::junit, OutputFolder::own_setting},
                    // Bazel's folder for a test's undeclared outputs, when the suite's is unset
                    FloodCase{"PrettyInBazelsFolder", Format::pretty, OutputFolder::bazels},
                    // no folder: the marker says which setting keeps the whole outputs
                    FloodCase{"PrettyWithoutFolder", Format::pretty, OutputFolder::none}),
    CaseName());

// The signoff scenario's source location in a report: the file relative to the project's
// root, then its line (captured).
class SourceLocations : public testing::TestWithParam<ReportCase> {};

// The report without the product it names (the JSON field, the JUnit property): the
// reference product is built below the project's root, and its path is the user's choice.
std::string without_product(const std::string& report) {
  const std::regex product(R"j("product":\{[^}]*\}|<property name="product" value="[^"]*"/>)j");
  return std::regex_replace(report, product, "");
}

TEST_P(SourceLocations, AreRelativeToTheProjectRoot) {
  const ReportCase& row = GetParam();
  const SuiteRun run = run_suite(FILE_DROP_SUITE, row.arguments, row.junit);
  EXPECT_TRUE(std::regex_search(run.report, std::regex(std::string(row.shown)))) << run.report;
  EXPECT_EQ(without_product(run.report).find(FDI_SOURCE_DIR), std::string::npos)
      << "the build machine's directory in the report: " << run.report;
}

INSTANTIATE_TEST_SUITE_P(
    Reports, SourceLocations,
    testing::Values(ReportCase{"JsonListing",
                               {"--list", "--format", "json"},
                               false,
                               R"("name":"signoff_listener_exits_zero","ignored":false,)"
                               R"("location":"tests/file_drop_integration\.cpp:[0-9]+:1")"},
                    ReportCase{"JsonReport",
                               {"--exact", "signoff_listener_exits_zero", "--format", "json"},
                               false,
                               R"("name":"signoff_listener_exits_zero",)"
                               R"("location":"tests/file_drop_integration\.cpp:[0-9]+:1")"},
                    ReportCase{"Junit",
                               {"--exact", "signoff_listener_exits_zero"},
                               true,
                               R"(<testcase name="signoff_listener_exits_zero" classname="[^"]+" )"
                               R"(file="tests/file_drop_integration\.cpp" line="[0-9]+")"}),
    CaseName());

}  // namespace
}  // namespace robustness
