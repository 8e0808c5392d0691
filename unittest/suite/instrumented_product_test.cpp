// The product under instrumentation, judged through the suite built against the reference
// product: a real AddressSanitizer build's report fails the scenario in every format (or
// follows the scenario's own message), a wrapper sees exactly the suite's product command
// and environment, and the coverage settings reach the product as absolute paths.
#include <fmt/core.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "report_text.h"
#include "settings_run.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"
#include "wrapper_record.h"

namespace suite_test {
namespace {

using namespace std::chrono_literals;
using test_support::ScratchDirectory;

constexpr std::string_view kSignoff = "signoff_listener_exits_zero";
// Its checks ignore the exit code, so an aborting product can pass them.
constexpr std::string_view kStale = "stale_signoff_md_does_not_kill_fresh_live_start";
constexpr std::string_view kUseAfterFree =
    "the product reported a memory error: SUMMARY: AddressSanitizer: heap-use-after-free ";
constexpr auto kSuiteLimit = 60s;

// SCENARIO of the sound suite against faulty_vrel_asan with FAULT, sandboxes in SCRATCH.
test_support::ChildEnd run_asan_product(const ScratchDirectory& scratch, std::string_view scenario,
                                        std::string_view fault,
                                        std::vector<std::string> more_settings = {},
                                        std::vector<std::string> arguments = {}) {
  more_settings.insert(more_settings.end(), {fmt::format("VREL_EXE={}", FAULTY_VREL_ASAN),
                                             fmt::format("FAULTY_VREL_FAULT={}", fault),
                                             "TMPDIR=" + scratch.path().string()});
  arguments.insert(arguments.begin(), {"--exact", std::string(scenario), "--color", "never"});
  return run_sound_suite(arguments, more_settings, kSuiteLimit);
}

// ---- Sanitizer reports ------------------------------------------------------------------

struct AsanCase {
  std::string_view name;
  std::string_view scenario;
  std::string_view fault;
  std::vector<std::string> settings;
  // The failure message's start, and what follows it in the block; nothing: it passes.
  std::optional<std::string> message_start;
  std::string_view after_message = {};
};

void PrintTo(const AsanCase& c, std::ostream* out) {
  *out << c.name;
}

const AsanCase kAsanCases[] = {
    // The answer was right, then freed memory was read: the suite's own message fails it,
    // the summary line first, then the report's first lines, then where the whole is.
    {"report_fails_a_passing_scenario", kStale, "use-after-free", {}, std::string(kUseAfterFree)},
    // The scenario's own check failed (ASan exits 1): its message stays word for word and
    // quotes the report; a note after it names the report without quoting it again.
    {"report_follows_the_scenarios_message",
     kSignoff,
     "use-after-free",
     {},
     "signoff teardown MUST exit 0 (D10 + D12 + SC5); got code=Some(1) stderr=signoff dropped\n"
     "=====",
     kUseAfterFree},
    // The same product without the fault passes.
    {"sound_asan_product_passes", kStale, "", {}, std::nullopt},
    {"sound_asan_product_passes_signoff", kSignoff, "", {}, std::nullopt},
    // Told to ignore reports, the suite judges the scenario's checks alone.
    {"ignored_when_told",
     kStale,
     "use-after-free",
     {"FILE_DROP_PRODUCT_REPORTS=ignore"},
     std::nullopt},
};

class SanitizerReport : public testing::TestWithParam<AsanCase> {};

TEST_P(SanitizerReport, FailsTheScenario) {
  if (std::string_view(FAULTY_VREL_ASAN).empty()) GTEST_SKIP() << "no AddressSanitizer here";
  const AsanCase& c = GetParam();
  const ScratchDirectory scratch;
  const auto run = run_asan_product(scratch, c.scenario, c.fault, c.settings);
  SCOPED_TRACE(test_support::describe(run));
  ASSERT_FALSE(run.hit_limit);
  if (!c.message_start) {
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_NE(run.out.find(fmt::format("test {} ... ok\n", c.scenario)), std::string::npos);
    return;
  }
  EXPECT_EQ(run.exit_code, 101);
  const auto block = failure_message(run.out, c.scenario);
  ASSERT_TRUE(block) << "no failure block";
  EXPECT_TRUE(block->starts_with(*c.message_start)) << *block;
  if (!c.after_message.empty()) {
    EXPECT_NE(block->find(fmt::format("\nexpected: Some(0)\n{}", c.after_message)),
              std::string::npos)
        << "the report's note after the message";
    std::size_t quoted = 0;
    constexpr std::string_view kReportStart = "ERROR: AddressSanitizer: heap-use-after-free on";
    for (auto at = block->find(kReportStart); at != std::string::npos;
         at = block->find(kReportStart, at + 1)) {
      ++quoted;
    }
    EXPECT_EQ(quoted, 1U) << "the report is shown once";
  }
  EXPECT_NE(block->find("\n  reported: SUMMARY: AddressSanitizer: heap-use-after-free "),
            std::string::npos)
      << "the run's note names the report";
}

INSTANTIATE_TEST_SUITE_P(Asan, SanitizerReport, testing::ValuesIn(kAsanCases), by_name<AsanCase>);

// JSON lines and JUnit carry the same message; with an output folder it names the file that
// holds the whole standard error.
TEST(SanitizerReportFormats, EveryFormatCarriesTheMessage) {
  if (std::string_view(FAULTY_VREL_ASAN).empty()) GTEST_SKIP() << "no AddressSanitizer here";
  const ScratchDirectory scratch;
  const std::string junit = scratch.file("junit.xml");
  const std::string outputs = scratch.file("outputs");
  const auto run =
      run_asan_product(scratch, kStale, "use-after-free", {"FILE_DROP_OUTPUT_DIR=" + outputs},
                       {"--format", "json", "--junit", junit});
  SCOPED_TRACE(test_support::describe(run));
  EXPECT_EQ(run.exit_code, 101);
  const std::string json_message = fmt::format(R"("message":"{})", kUseAfterFree);
  EXPECT_NE(run.out.find(json_message), std::string::npos);
  EXPECT_NE(run.out.find(R"("product_report":"SUMMARY: AddressSanitizer: heap-use-after-free )"),
            std::string::npos);
  const std::string whole = fmt::format("{}/{}/run-1.stderr", outputs, kStale);
  EXPECT_NE(run.out.find(fmt::format(R"(the whole standard error: {})", whole)), std::string::npos);
  EXPECT_NE(test_support::read_file(whole).find("ERROR: AddressSanitizer: heap-use-after-free"),
            std::string::npos);
  EXPECT_NE(test_support::read_file(junit).find(kUseAfterFree), std::string::npos);
}

// The sanitizer's symbolizer, which it starts to name the report's frames, ends as soon as
// the product's pipe to it closes, a moment after the product: within the leak timeout, so
// it is no leak, in any scenario, whether the checks passed or not.
TEST(SanitizerReport, ItsSymbolizerIsNoLeak) {
  if (std::string_view(FAULTY_VREL_ASAN).empty()) GTEST_SKIP() << "no AddressSanitizer here";
  for (const std::string_view scenario : {kStale, kSignoff}) {
    const ScratchDirectory scratch;
    const auto run = run_asan_product(scratch, scenario, "use-after-free");
    SCOPED_TRACE(test_support::describe(run));
    EXPECT_EQ(run.exit_code, 101);
    // The report was symbolized, so the symbolizer ran.
    EXPECT_NE(run.out.find(" in faulty_vrel::"), std::string::npos) << "no symbolized frame";
    EXPECT_EQ(run.out.find("leaked process"), std::string::npos);
    EXPECT_EQ(run.err.find("leaked process"), std::string::npos);
  }
}

// ---- The wrapper ------------------------------------------------------------------------

using wrapper_record::Recorded;

Recorded read_recorded(const std::filesystem::path& file) {
  return wrapper_record::parse(test_support::read_file(file));
}

// The sound suite's signoff scenario under recording_wrapper, recording to SCRATCH/"a record"
// (a space, so that the words must be quoted), with SETTINGS.
test_support::ChildEnd run_wrapped(const ScratchDirectory& scratch,
                                   std::vector<std::string> settings,
                                   std::vector<std::string> arguments = {}) {
  settings.insert(settings.end(), {fmt::format("FILE_DROP_PRODUCT_WRAPPER={} '{}'",
                                               RECORDING_WRAPPER, scratch.file("a record")),
                                   "TMPDIR=" + scratch.path().string()});
  arguments.insert(arguments.begin(), {"--exact", std::string(kSignoff), "--color", "never"});
  return run_sound_suite(arguments, settings, kSuiteLimit);
}

std::map<std::string, std::string> as_map(const std::vector<std::string>& environment) {
  std::map<std::string, std::string> variables;
  for (const std::string& entry : environment) {
    variables[entry.substr(0, entry.find('='))] = entry.substr(entry.find('=') + 1);
  }
  return variables;
}

// The wrapper is given the product's whole command, sees the suite's environment plus the
// suite's four variables and the run's token, and the settings file names the product.
TEST(ProductWrapper, SeesExactlyTheSuitesProductCommandAndEnvironment) {
  const ScratchDirectory scratch;
  const auto run = run_wrapped(scratch, {});
  SCOPED_TRACE(test_support::describe(run));
  ASSERT_EQ(run.exit_code, 0);
  const Recorded recorded = read_recorded(scratch.path() / "a record");
  ASSERT_EQ(recorded.command.size(), 7U);
  EXPECT_EQ(recorded.command[0], built_in_product());
  EXPECT_TRUE(recorded.command[2].starts_with("sgnf-"));
  const std::vector<std::string> rest(recorded.command.begin() + 3, recorded.command.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"listen", "--setup", "--timeout", "800"}));
  EXPECT_EQ(recorded.command[1], "poll");

  // The suite's own environment, as run_sound_suite gave it.
  std::map<std::string, std::string> expected =
      as_map(suite_environment({fmt::format("FILE_DROP_PRODUCT_WRAPPER={} '{}'", RECORDING_WRAPPER,
                                            scratch.file("a record")),
                                "TMPDIR=" + scratch.path().string()}));
  const std::string home = recorded.environment.at("HOME");
  EXPECT_TRUE(home.starts_with(scratch.path().string() + "/")) << home;
  expected["HOME"] = home;
  expected["USERPROFILE"] = home;
  expected["GAV_HOME"] = home + "/.gav";
  expected["GAV_TRAMPOLINE_GUARD"] = "1";
  ASSERT_TRUE(recorded.environment.contains("FILE_DROP_RUN_TOKEN"));
  expected["FILE_DROP_RUN_TOKEN"] = recorded.environment.at("FILE_DROP_RUN_TOKEN");
  EXPECT_EQ(recorded.environment, expected);

  EXPECT_EQ(recorded.settings,
            fmt::format(R"({{"env":{{"VREL":"{0}","LIVE":"{0} live"}},"hooks":{{}}}})",
                        built_in_product()));
}

// A failed run's report shows the whole command as run, the wrapper first.
TEST(ProductWrapper, ReportsShowTheWholeCommand) {
  const ScratchDirectory scratch;
  const auto run = run_wrapped(
      scratch, {fmt::format("VREL_EXE={}", faulty_product()), "FAULTY_VREL_FAULT=exit-2"},
      {"--format", "json"});
  SCOPED_TRACE(test_support::describe(run));
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_NE(run.out.find(fmt::format(R"("command":["{}","{}","{}","poll",)", RECORDING_WRAPPER,
                                     scratch.file("a record"), faulty_product())),
            std::string::npos);
}

// ---- Coverage ---------------------------------------------------------------------------

struct CoverageCase {
  std::string_view name;
  std::vector<std::string> settings;  // ${SCRATCH}: the scratch directory; ${CWD}: the suite's
  std::optional<std::string> profile_file;  // LLVM_PROFILE_FILE as the product sees it
  std::optional<std::string> gcov_prefix;   // GCOV_PREFIX as the product sees it
  std::string_view err_line = {};           // a line the suite's standard error holds
};

void PrintTo(const CoverageCase& c, std::ostream* out) {
  *out << c.name;
}

const CoverageCase kCoverageCases[] = {
    // The folder is made, each run writes its profile there, named by its scenario; this
    // product is not built for coverage, so none comes, which is a note of the run.
    {"folder_given",
     {"FILE_DROP_COVERAGE_DIR=${SCRATCH}/profiles/new"},
     "${SCRATCH}/profiles/new/signoff_listener_exits_zero-%p-%m.profraw",
     std::nullopt,
     "coverage: no profile was written to ${SCRATCH}/profiles/new: the product was not built "
     "for coverage (clang -fprofile-instr-generate)"},
    // Bazel's folder serves when the suite's own is not set.
    {"bazel_folder",
     {"COVERAGE_DIR=${SCRATCH}"},
     "${SCRATCH}/signoff_listener_exits_zero-%p-%m.profraw",
     std::nullopt},
    // The suite's own absolute pattern is kept.
    {"absolute_pattern_kept",
     {"FILE_DROP_COVERAGE_DIR=${SCRATCH}", "LLVM_PROFILE_FILE=${SCRATCH}/mine-%p.profraw"},
     "${SCRATCH}/mine-%p.profraw",
     std::nullopt},
    // Relative ones would land in the sandbox: made absolute against the suite's directory.
    {"relative_made_absolute",
     {"LLVM_PROFILE_FILE=prof/x-%p.profraw", "GCOV_PREFIX=gcov"},
     "${CWD}/prof/x-%p.profraw",
     "${CWD}/gcov"},
    // A folder given wins over a relative pattern.
    {"folder_over_relative_pattern",
     {"FILE_DROP_COVERAGE_DIR=${SCRATCH}", "LLVM_PROFILE_FILE=x.profraw"},
     "${SCRATCH}/signoff_listener_exits_zero-%p-%m.profraw",
     std::nullopt},
};

std::string filled(std::string text, const ScratchDirectory& scratch) {
  for (const auto& [mark, value] :
       {std::pair<std::string, std::string>{"${SCRATCH}", scratch.path().string()},
        {"${CWD}", std::filesystem::current_path().string()}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
      text.replace(at, mark.size(), value);
    }
  }
  return text;
}

class CoverageSettings : public testing::TestWithParam<CoverageCase> {};

TEST_P(CoverageSettings, ReachTheProductAsAbsolutePaths) {
  const CoverageCase& c = GetParam();
  const ScratchDirectory scratch;
  std::vector<std::string> settings;
  for (const std::string& setting : c.settings) settings.push_back(filled(setting, scratch));
  const auto run = run_wrapped(scratch, settings);
  SCOPED_TRACE(test_support::describe(run));
  EXPECT_EQ(run.exit_code, 0);
  const Recorded recorded = read_recorded(scratch.path() / "a record");
  const auto value = [&](const std::string& name) -> std::optional<std::string> {
    const auto found = recorded.environment.find(name);
    if (found == recorded.environment.end()) return std::nullopt;
    return found->second;
  };
  const auto expected = [&](const std::optional<std::string>& text) {
    return text ? std::optional(filled(*text, scratch)) : std::nullopt;
  };
  EXPECT_EQ(value("LLVM_PROFILE_FILE"), expected(c.profile_file));
  EXPECT_EQ(value("GCOV_PREFIX"), expected(c.gcov_prefix));
  if (!c.err_line.empty()) {
    EXPECT_NE(run.err.find(filled(std::string(c.err_line), scratch) + "\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(scratch.path() / "profiles" / "new"));
  }
}

// A run stopped at its limit is killed, and so writes no profile: its scenario's report says
// so.
TEST(CoverageAtTheLimit, IsNotedAsWritingNoProfile) {
  const ScratchDirectory scratch;
  const auto run = run_wrapped(
      scratch, {fmt::format("VREL_EXE={}", faulty_product()), "FAULTY_VREL_FAULT=hang",
                "FILE_DROP_TIME_SCALE=0.1", "FILE_DROP_COVERAGE_DIR=" + scratch.file("profiles")});
  SCOPED_TRACE(test_support::describe(run));
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_NE(run.out.find("product run 1 was stopped at its limit and killed, so it wrote no "
                         "coverage profile\n"),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Coverage, CoverageSettings, testing::ValuesIn(kCoverageCases),
                         by_name<CoverageCase>);

}  // namespace
}  // namespace suite_test
