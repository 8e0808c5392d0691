// The suite's own settings: VREL_EXE chooses the product at run time (the suite built
// against the reference product judges faulty_vrel, or a missing one), a bad setting is a
// usage error before anything runs, FILE_DROP_TIME_SCALE's values, and --help's list.
#include "tests/suite_settings.h"

#include <fmt/core.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "expected_confinement.h"
#include "message_template.h"
#include "report_text.h"
#include "run_record.h"
#include "settings_run.h"
#include "tests/confinement_setting.h"
#include "tests/product_facts.h"
#include "unittest/support/read_file.h"
#include "unittest/support/scratch_directory.h"

namespace suite_test {
namespace {

using namespace std::chrono_literals;
using test_support::ScratchDirectory;

constexpr std::string_view kSignoff = "signoff_listener_exits_zero";
constexpr auto kSuiteLimit = 60s;

// One scenario of the sound suite with VREL_EXE, faulty_vrel's fault and its record, and
// the sandboxes in SCRATCH.
test_support::ChildEnd run_signoff(const ScratchDirectory& scratch, const std::string& vrel_exe,
                                   std::string_view fault,
                                   std::vector<std::string> more_settings = {}) {
  more_settings.insert(
      more_settings.end(),
      {"VREL_EXE=" + vrel_exe, fmt::format("FAULTY_VREL_FAULT={}", fault),
       "FAULTY_VREL_RECORD=" + scratch.file("record"), "TMPDIR=" + scratch.path().string()});
  return run_sound_suite({"--exact", std::string(kSignoff), "--color", "never"}, more_settings,
                         kSuiteLimit);
}

TemplateValues values_for(const ScratchDirectory& scratch) {
  return {{"FAULTY", std::string(faulty_product())},
          {"SCRATCH", scratch.path().string()},
          {"BUILT_IN", std::string(built_in_product())},
          {"CONFINEMENT", default_confinement()}};
}

// ---- The product chosen at run time -----------------------------------------------------

struct ProductCase {
  std::string_view name;
  std::string_view vrel_exe;  // ${FAULTY}: faulty_vrel, ${SCRATCH}: the run's scratch directory
  std::string_view fault;     // FAULTY_VREL_FAULT
  int exit_code;
  int product_runs;                         // how often faulty_vrel ran
  std::optional<std::string_view> message;  // the failure, with ${...} as in vrel_exe
  // All of standard error, its size and time masked as "N bytes, modified T"; ${BUILT_IN}
  // the compiled-in product.
  std::string_view err;
};

void PrintTo(const ProductCase& c, std::ostream* out) {
  *out << c.name;
}

const ProductCase kProductCases[] = {
    // The suite judges the product VREL_EXE names: faulty_vrel's exit 2 fails the scenario.
    {"faulty_product_fails", "${FAULTY}", "exit-2", 101, 1,
     "signoff teardown MUST exit 0 (D10 + D12 + SC5); got code=Some(2) stderr=signoff "
     "dropped\nfaulty_vrel: exit 2 on purpose\n\nobserved: Some(2)\nexpected: Some(0)",
     "product: ${FAULTY} (N bytes, modified T)\ntime scale: 1\nconfinement: ${CONFINEMENT}\n"},
    // Without a fault it passes, and it is faulty_vrel that ran; standard error holds only
    // the report's facts.
    {"sound_faulty_product_passes", "${FAULTY}", "", 0, 1, std::nullopt,
     "product: ${FAULTY} (N bytes, modified T)\ntime scale: 1\nconfinement: ${CONFINEMENT}\n"},
    // A product that does not exist fails to start, as a compiled-in one does; the report
    // names it.
    {"missing_product_fails_to_start", "${SCRATCH}/no-such-vrel", "", 101, 0,
     "listener failed to spawn: No such file or directory (${SCRATCH}/no-such-vrel)",
     "product: ${SCRATCH}/no-such-vrel (missing)\ntime scale: 1\nconfinement: ${CONFINEMENT}\n"},
    // Empty is unset: the compiled-in reference product runs, and passes.
    {"empty_means_built_in", "", "exit-2", 0, 0, std::nullopt,
     "product: ${BUILT_IN} (N bytes, modified T)\ntime scale: 1\nconfinement: ${CONFINEMENT}\n"},
};

// The size and time of the product line masked: "(N bytes, modified T)".
std::string masked_product_state(const std::string& err) {
  static const std::regex state(
      R"(\([0-9]+ bytes, modified [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z\))");
  return std::regex_replace(err, state, "(N bytes, modified T)");
}

class RunTimeProduct : public testing::TestWithParam<ProductCase> {};

TEST_P(RunTimeProduct, IsTheProductJudged) {
  const ProductCase& c = GetParam();
  const ScratchDirectory scratch;
  const auto values = values_for(scratch);
  const auto run = run_signoff(scratch, fill_template(c.vrel_exe, values), c.fault);
  SCOPED_TRACE(test_support::describe(run));
  ASSERT_FALSE(run.hit_limit);
  EXPECT_EQ(run.exit_code, c.exit_code);
  EXPECT_EQ(read_run_record(scratch.path() / "record").runs, c.product_runs);
  EXPECT_EQ(masked_product_state(run.err), fill_template(c.err, values));
  if (c.message) {
    const auto block = failure_message(run.out, kSignoff);
    ASSERT_TRUE(block) << "no failure block";
    EXPECT_EQ(split_run_notes(*block).message, fill_template(*c.message, values));
  } else {
    EXPECT_NE(run.out.find(fmt::format("test {} ... ok\n", kSignoff)), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, RunTimeProduct, testing::ValuesIn(kProductCases),
                         by_name<ProductCase>);

// The sandbox's settings name the product that runs, not the compiled-in one: a kept
// sandbox shows them.
TEST(RunTimeProductSandbox, SettingsNameTheProductThatRuns) {
  const ScratchDirectory scratch;
  const auto run =
      run_signoff(scratch, std::string(faulty_product()), "exit-2", {"FILE_DROP_KEEP_SANDBOX=1"});
  SCOPED_TRACE(test_support::describe(run));
  ASSERT_EQ(run.exit_code, 101);
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    if (entry.is_directory()) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1U) << "one kept sandbox";
  EXPECT_EQ(test_support::read_file(kept.front() / ".claude" / "settings.json"),
            fmt::format(R"({{"env":{{"VREL":"{0}","LIVE":"{0} live"}},"hooks":{{}}}})",
                        faulty_product()));
}

// FILE_DROP_KEEP_SANDBOX's good values: only 1 keeps the failed scenario's home.
struct KeepCase {
  std::string_view name;
  std::string_view value;
  std::size_t kept;  // sandboxes left in TMPDIR
};

void PrintTo(const KeepCase& c, std::ostream* out) {
  *out << c.name;
}

class KeepSandbox : public testing::TestWithParam<KeepCase> {};

TEST_P(KeepSandbox, KeepsAFailedScenariosHomeOnlyWhenOne) {
  const ScratchDirectory scratch;
  const auto run = run_signoff(scratch, std::string(faulty_product()), "exit-2",
                               {fmt::format("FILE_DROP_KEEP_SANDBOX={}", GetParam().value)});
  SCOPED_TRACE(test_support::describe(run));
  ASSERT_EQ(run.exit_code, 101);
  std::size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
    if (entry.is_directory()) ++kept;
  }
  EXPECT_EQ(kept, GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(Settings, KeepSandbox,
                         testing::Values(KeepCase{"one_keeps", "1", 1},
                                         KeepCase{"zero_deletes", "0", 0},
                                         // empty is unset
                                         KeepCase{"empty_deletes", "", 0}),
                         by_name<KeepCase>);

// ---- Bad settings: usage errors before anything runs -----------------------------------

struct BadSettingCase {
  std::string_view name;
  std::vector<std::string> settings;
  std::string error;
};

void PrintTo(const BadSettingCase& c, std::ostream* out) {
  *out << c.name;
}

BadSettingCase bad_scale(std::string_view name, std::string_view value) {
  return {name,
          {fmt::format("FILE_DROP_TIME_SCALE={}", value)},
          fmt::format("FILE_DROP_TIME_SCALE expects a number above 0 and at most 1000, got '{}'",
                      value)};
}

BadSettingCase bad_keep(std::string_view name, std::string_view value) {
  return {name,
          {fmt::format("FILE_DROP_KEEP_SANDBOX={}", value)},
          fmt::format("FILE_DROP_KEEP_SANDBOX expects 1 (keep a failed scenario's sandbox home) "
                      "or 0 (delete it), got '{}'",
                      value)};
}

const BadSettingCase kBadSettings[] = {
    {"relative_product", {"VREL_EXE=vrel"}, "VREL_EXE expects an absolute path, got 'vrel'"},
    {"dot_relative_product",
     {"VREL_EXE=./build/vrel/vrel"},
     "VREL_EXE expects an absolute path, got './build/vrel/vrel'"},
    bad_scale("scale_not_a_number", "fast"),
    bad_scale("scale_zero", "0"),
    bad_scale("scale_negative", "-2"),
    bad_scale("scale_infinite", "inf"),
    bad_scale("scale_nan", "nan"),
    bad_scale("scale_trailing_junk", "3x"),
    bad_scale("scale_trailing_space", "3 "),
    bad_scale("scale_leading_space", " 3"),
    bad_scale("scale_with_plus", "+3"),
    bad_scale("scale_hexadecimal", "0x10"),
    bad_scale("scale_past_the_largest", "1000.5"),
    bad_scale("scale_too_large_for_milliseconds", "1e300"),
    // FILE_DROP_KEEP_SANDBOX takes 1 or 0 (or empty) only
    bad_keep("keep_yes", "yes"),
    bad_keep("keep_true", "true"),
    bad_keep("keep_two", "2"),
    bad_keep("keep_with_space", "1 "),
    {"relative_output_folder",
     {"FILE_DROP_OUTPUT_DIR=out"},
     "FILE_DROP_OUTPUT_DIR expects an absolute path, got 'out'"},
    // Bazel's folder, taken when FILE_DROP_OUTPUT_DIR is not set, must be absolute too
    {"relative_undeclared_outputs",
     {"TEST_UNDECLARED_OUTPUTS_DIR=out"},
     "TEST_UNDECLARED_OUTPUTS_DIR expects an absolute path, got 'out'"},
    // A wrapper that cannot be split, names nothing, or names a program that is not there
    {"unsplittable_wrapper",
     {"FILE_DROP_PRODUCT_WRAPPER=valgrind 'q"},
     "FILE_DROP_PRODUCT_WRAPPER cannot be split into words: an unclosed single quote, in "
     "'valgrind 'q'"},
    {"wrapper_of_blanks",
     {"FILE_DROP_PRODUCT_WRAPPER= \t"},
     "FILE_DROP_PRODUCT_WRAPPER names no program: ' \t'"},
    {"wrapper_not_on_path",
     {"FILE_DROP_PRODUCT_WRAPPER=no-such-wrapper-program -q"},
     "FILE_DROP_PRODUCT_WRAPPER names a program that was not found (or may not be run): "
     "'no-such-wrapper-program'"},
    {"wrapper_path_missing",
     {"FILE_DROP_PRODUCT_WRAPPER=/no/such/wrapper"},
     "FILE_DROP_PRODUCT_WRAPPER names a program that was not found (or may not be run): "
     "'/no/such/wrapper'"},
    {"reports_neither_fail_nor_ignore",
     {"FILE_DROP_PRODUCT_REPORTS=off"},
     "FILE_DROP_PRODUCT_REPORTS expects 'fail' or 'ignore', got 'off'"},
    // FILE_DROP_LEAKS takes report or fail only, whole and in lower case
    {"leaks_neither_report_nor_fail",
     {"FILE_DROP_LEAKS=kill"},
     "FILE_DROP_LEAKS expects 'report' or 'fail', got 'kill'"},
    {"leaks_in_capitals",
     {"FILE_DROP_LEAKS=FAIL"},
     "FILE_DROP_LEAKS expects 'report' or 'fail', got 'FAIL'"},
    {"relative_coverage_folder",
     {"FILE_DROP_COVERAGE_DIR=profiles"},
     "FILE_DROP_COVERAGE_DIR expects an absolute path, got 'profiles'"},
    {"relative_bazel_coverage_folder",
     {"COVERAGE_DIR=coverage"},
     "COVERAGE_DIR expects an absolute path, got 'coverage'"},
    // FILE_DROP_CONFINE takes 1, 0 or nothing; a writable folder must be absolute, and none
    // empty; FILE_DROP_NETWORK takes 1, 0 or nothing
    {"confine_yes",
     {"FILE_DROP_CONFINE=yes"},
     "FILE_DROP_CONFINE expects 1 (confine the product's runs, or stop), 0 (do not) or nothing "
     "(confine them where the kernel offers it), got 'yes'"},
    {"relative_writable_folder",
     {"FILE_DROP_WRITABLE=/abs:rel/out"},
     "FILE_DROP_WRITABLE expects absolute folders separated by ':', got 'rel/out' in "
     "'/abs:rel/out'"},
    {"empty_writable_folder",
     {"FILE_DROP_WRITABLE=/abs:"},
     "FILE_DROP_WRITABLE expects absolute folders separated by ':', got '' in '/abs:'"},
    {"network_yes",
     {"FILE_DROP_NETWORK=yes"},
     "FILE_DROP_NETWORK expects 1 (allow TCP) or 0 (refuse it), got 'yes'"},
};

class BadSetting : public testing::TestWithParam<BadSettingCase> {};

TEST_P(BadSetting, IsAUsageErrorBeforeAnythingRuns) {
  const BadSettingCase& c = GetParam();
  const ScratchDirectory scratch;
  // faulty_vrel, the product unless the case names another, would record a run; a scenario
  // would leave its sandbox in TMPDIR.
  std::vector<std::string> settings = c.settings;
  settings.insert(settings.end(), {"FAULTY_VREL_RECORD=" + scratch.file("record"),
                                   "TMPDIR=" + scratch.path().string()});
  if (!std::ranges::any_of(c.settings,
                           [](const std::string& s) { return s.starts_with("VREL_EXE="); })) {
    settings.push_back("VREL_EXE=" + std::string(faulty_product()));
  }
  const auto run = run_sound_suite({}, settings, kSuiteLimit);
  SCOPED_TRACE(test_support::describe(run));
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            fmt::format("error: {}\nTry 'file_drop_integration --help' for usage.\n", c.error));
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{}) << "nothing ran";
}

INSTANTIATE_TEST_SUITE_P(Settings, BadSetting, testing::ValuesIn(kBadSettings),
                         by_name<BadSettingCase>);

// ---- Places written ------------------------------------------------------------------------

// A folder the scenarios would write in, or the step summary, that cannot be made: a fault of
// the machine, told before any scenario runs as one line naming the variable that gave it.
struct UnwritablePlaceCase {
  std::string_view name;
  std::string_view variable;
};

void PrintTo(const UnwritablePlaceCase& c, std::ostream* out) {
  *out << c.name;
}

const UnwritablePlaceCase kUnwritablePlaces[] = {
    {"temporary_directory", "TMPDIR"},
    {"output_folder", "FILE_DROP_OUTPUT_DIR"},
    // Bazel's folder is named as itself, not as the suite's variable
    {"undeclared_outputs", "TEST_UNDECLARED_OUTPUTS_DIR"},
    {"coverage_folder", "FILE_DROP_COVERAGE_DIR"},
    {"bazel_coverage_folder", "COVERAGE_DIR"},
};

class UnwritablePlace : public testing::TestWithParam<UnwritablePlaceCase> {};

TEST_P(UnwritablePlace, IsAUsageErrorNamingItsVariable) {
  const UnwritablePlaceCase& c = GetParam();
  const ScratchDirectory scratch;
  std::ofstream(scratch.path() / "file") << "not a folder";
  const std::string place = scratch.file("file/sub");
  std::vector<std::string> settings{fmt::format("{}={}", c.variable, place),
                                    "FAULTY_VREL_RECORD=" + scratch.file("record"),
                                    "VREL_EXE=" + std::string(faulty_product())};
  if (c.variable != "TMPDIR") settings.push_back("TMPDIR=" + scratch.path().string());
  const auto run = run_sound_suite({}, settings, kSuiteLimit);
  SCOPED_TRACE(test_support::describe(run));
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, fmt::format("error: {}: cannot make {}: Not a directory\nTry "
                                 "'file_drop_integration --help' for usage.\n",
                                 c.variable, place));
  EXPECT_EQ(scratch.entries(), std::vector<std::string>{"file"}) << "nothing ran";
}

INSTANTIATE_TEST_SUITE_P(Settings, UnwritablePlace, testing::ValuesIn(kUnwritablePlaces),
                         by_name<UnwritablePlaceCase>);

// ---- --help -------------------------------------------------------------------------------

std::string settings_section(std::string_view product_meaning) {
  return fmt::format(
      "Suite settings (environment):\n"
      "    FILE_DROP_KEEP_SANDBOX=1           keep a failed scenario's sandbox home and name it "
      "(default: 0, deleted)\n"
      "    VREL_EXE=PATH                      the product to run, an absolute path ({})\n"
      "    FILE_DROP_TIME_SCALE=F             multiply the product runs' limits (15 s, 10 s) by "
      "F > 0 (default: 1)\n"
      "    FILE_DROP_OUTPUT_DIR=DIR           write a failed scenario's whole product outputs to "
      "DIR/SCENARIO, an absolute path (default: TEST_UNDECLARED_OUTPUTS_DIR, else none)\n"
      "    FILE_DROP_PRODUCT_WRAPPER=COMMAND  run the product under COMMAND, split into words as "
      "a shell would (e.g. 'valgrind -q --error-exitcode=99'); a slow one wants a time scale "
      "(default: none)\n"
      "    FILE_DROP_PRODUCT_REPORTS=ignore   let sanitizer and Valgrind reports on the "
      "product's standard error pass (default: fail: they fail the scenario)\n"
      "    FILE_DROP_LEAKS=fail               fail a scenario whose product leaves a process "
      "running 100 ms after it exits (times the time scale), naming each (default: report: a "
      "fact of its result)\n"
      "    FILE_DROP_COVERAGE_DIR=DIR         write the product's coverage profiles to DIR, an "
      "absolute path, as LLVM_PROFILE_FILE=DIR/SCENARIO-%p-%m.profraw (default: COVERAGE_DIR, "
      "else none)\n"
      "    FILE_DROP_CONFINE=1|0              1: confine each product run (Landlock), or stop "
      "where the kernel cannot; 0: do not (default: confined where the kernel offers it)\n"
      "    FILE_DROP_WRITABLE=DIRS            absolute folders, separated by ':', that a "
      "confined product run may write besides its home, TMPDIR and 8 device paths (default: "
      "none)\n"
      "    FILE_DROP_NETWORK=1                let a confined product run bind and connect TCP "
      "sockets (default: 0, refused)\n\n"
      "Exit status:",
      product_meaning);
}

struct HelpCase {
  std::string_view name;
  std::vector<std::string> settings;
  std::string product_meaning;  // in brackets on VREL_EXE's line
};

void PrintTo(const HelpCase& c, std::ostream* out) {
  *out << c.name;
}

class Help : public testing::TestWithParam<HelpCase> {};

TEST_P(Help, ListsTheSuiteSettings) {
  const HelpCase& c = GetParam();
  const auto run = run_sound_suite({"--help"}, c.settings, kSuiteLimit);
  SCOPED_TRACE(test_support::describe(run));
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_NE(run.out.find(settings_section(c.product_meaning)), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Help,
    testing::Values(
        HelpCase{"defaults", {}, fmt::format("default: {}", built_in_product())},
        // The product this run would judge, when VREL_EXE names another.
        HelpCase{"product_given",
                 {"VREL_EXE=/opt/vrel"},
                 fmt::format("now: /opt/vrel; default: {}", built_in_product())},
        // --help works whatever the settings; a bad product is not shown as the one to run.
        HelpCase{"bad_settings",
                 {"VREL_EXE=vrel", "FILE_DROP_TIME_SCALE=0"},
                 fmt::format("default: {}", built_in_product())}),
    by_name<HelpCase>);

// ---- FILE_DROP_TIME_SCALE's values ------------------------------------------------------

struct ScaleCase {
  std::string_view text;
  double scale;
  std::chrono::milliseconds listener_limit;  // 15 s scaled
};

void PrintTo(const ScaleCase& c, std::ostream* out) {
  *out << "'" << c.text << "'";
}

class TimeScale : public testing::TestWithParam<ScaleCase> {};

TEST_P(TimeScale, ScalesTheLimits) {
  const ScaleCase& c = GetParam();
  const auto read = suite_settings::read_settings(
      [&c](std::string_view name) -> std::optional<std::string> {
        if (name == "FILE_DROP_TIME_SCALE") return std::string(c.text);
        return std::nullopt;
      },
      "/built/in/vrel");
  ASSERT_TRUE(std::holds_alternative<suite_settings::Settings>(read))
      << std::get<std::string>(read);
  const auto& settings = std::get<suite_settings::Settings>(read);
  EXPECT_EQ(settings.time_scale, c.scale);
  EXPECT_EQ(settings.product, "/built/in/vrel");
  EXPECT_EQ(suite_settings::scaled(15s, settings.time_scale), c.listener_limit);
}

INSTANTIATE_TEST_SUITE_P(Settings, TimeScale,
                         testing::Values(
                             // Unset and empty: the limits as they are.
                             ScaleCase{"", 1, 15s},
                             // Whole and fractional numbers, an exponent, the largest.
                             ScaleCase{"3", 3, 45s}, ScaleCase{"2.5", 2.5, 37500ms},
                             ScaleCase{".5", 0.5, 7500ms}, ScaleCase{"1e1", 10, 150s},
                             ScaleCase{"1000", 1000, 15000s},
                             // Below a millisecond: rounded up, never to no limit at all.
                             ScaleCase{"0.00001", 0.00001, 1ms}));

// ---- What the reports state of the product and the time scale ----------------------------

using runner::Datum;

// 2026-12-17T13:48:02Z, as the file system keeps it.
std::filesystem::file_time_type kModified() {
  using namespace std::chrono;
  return file_clock::from_sys(sys_days(year(2026) / 12 / 17) + 13h + 48min + 2s + 700ms);
}

struct ProductFactCase {
  std::string_view name;
  std::string_view made;  // what is put at the product's path: "file", "directory" or nothing
  std::string_view text;  // after the path and a space
  Datum::Fields value;    // after "path"
};

void PrintTo(const ProductFactCase& c, std::ostream* out) {
  *out << c.name;
}

const ProductFactCase kProductFacts[] = {
    // Its size and its modification time in UTC, to the second (truncated, not rounded).
    {"existing_file",
     "file",
     "(12 bytes, modified 2026-12-17T13:48:02Z)",
     {{"bytes", 12}, {"modified", "2026-12-17T13:48:02Z"}}},
    {"missing", "", "(missing)", {{"missing", true}}},
    {"directory", "directory", "(a directory)", {{"type", "directory"}}},
};

class ProductFact : public testing::TestWithParam<ProductFactCase> {};

TEST_P(ProductFact, SaysWhatIsAtThePath) {
  const ProductFactCase& c = GetParam();
  const ScratchDirectory scratch;
  const std::filesystem::path path = scratch.path() / "vrel";
  if (c.made == "file") {
    std::ofstream(path, std::ios::binary) << "twelve bytes";
    std::filesystem::last_write_time(path, kModified());
  } else if (c.made == "directory") {
    std::filesystem::create_directory(path);
  }
  const std::string text = path.string();
  const runner::RunFact fact = suite_settings::product_fact(text, path);
  EXPECT_EQ(fact.name, "product");
  EXPECT_EQ(fact.text, fmt::format("{} {}", text, c.text));
  Datum::Fields value = c.value;
  value.insert(value.begin(), {"path", text});
  EXPECT_EQ(fact.value, Datum(value));
}

INSTANTIATE_TEST_SUITE_P(Facts, ProductFact, testing::ValuesIn(kProductFacts),
                         by_name<ProductFactCase>);

TEST(TimeScaleFact, IsTheScalePrintedShortest) {
  for (const auto& [scale, text] : {std::pair{1.0, "1"}, {3.0, "3"}, {0.5, "0.5"}, {2.5, "2.5"}}) {
    const runner::RunFact fact = suite_settings::time_scale_fact(scale);
    EXPECT_EQ(fact.name, "time_scale");
    EXPECT_EQ(fact.text, text);
    EXPECT_EQ(fact.value, Datum(scale));
  }
}

// ---- How the product's runs are confined ---------------------------------------------------

struct ConfineCase {
  std::string_view name;
  std::vector<std::pair<std::string, std::string>> environment;
  int abi;                // the kernel's Landlock ABI; 0: none
  std::string_view fact;  // the fact's text, or the usage error
  bool error = false;
};

void PrintTo(const ConfineCase& c, std::ostream* out) {
  *out << c.name;
}

const ConfineCase kConfineCases[] = {
    // On by default where the kernel offers it, the coverage folder writable (1 more).
    {"default",
     {},
     7,
     "writes to the home, TMPDIR, 8 device paths and 1 more; no TCP; signals scoped (Landlock "
     "ABI 7)"},
    {"off", {{"FILE_DROP_CONFINE", "0"}}, 7, "off (FILE_DROP_CONFINE=0)"},
    {"missing", {}, 0, "not available (this kernel has no Landlock)"},
    {"empty_is_default",
     {{"FILE_DROP_CONFINE", ""}},
     0,
     "not available (this kernel has no Landlock)"},
    // Required where it is missing: a usage error.
    {"required_but_missing",
     {{"FILE_DROP_CONFINE", "1"}},
     0,
     "FILE_DROP_CONFINE=1 asks for confinement, which is not available (this kernel has no "
     "Landlock)",
     true},
    {"required",
     {{"FILE_DROP_CONFINE", "1"}},
     6,
     "writes to the home, TMPDIR, 8 device paths and 1 more; no TCP; signals scoped (Landlock "
     "ABI 6)"},
    // Folders given, one not made yet: each is one more.
    {"writable",
     {{"FILE_DROP_WRITABLE", "/srv/out:/not/made/yet"}},
     7,
     "writes to the home, TMPDIR, 8 device paths and 3 more; no TCP; signals scoped (Landlock "
     "ABI 7)"},
    {"network",
     {{"FILE_DROP_NETWORK", "1"}},
     7,
     "writes to the home, TMPDIR, 8 device paths and 1 more; TCP allowed (FILE_DROP_NETWORK=1); "
     "signals scoped (Landlock ABI 7)"},
    {"network_refused",
     {{"FILE_DROP_NETWORK", "0"}},
     4,
     "writes to the home, TMPDIR, 8 device paths and 1 more; no TCP; signals not scoped (needs "
     "ABI 6) (Landlock ABI 4)"},
    // An older kernel: what it cannot confine is said.
    {"old_kernel",
     {},
     1,
     "writes to the home, TMPDIR, 8 device paths and 1 more; TCP not confined (needs ABI 4); "
     "signals not scoped (needs ABI 6) (Landlock ABI 1)"},
    // Off still checks the other two.
    {"off_checks_writable",
     {{"FILE_DROP_CONFINE", "0"}, {"FILE_DROP_WRITABLE", "out"}},
     7,
     "FILE_DROP_WRITABLE expects absolute folders separated by ':', got 'out' in 'out'",
     true},
};

class Confinement : public testing::TestWithParam<ConfineCase> {};

TEST_P(Confinement, IsReadFromTheSettings) {
  const ConfineCase& c = GetParam();
  const ScratchDirectory scratch;
  const std::filesystem::path coverage = scratch.path() / "coverage" / "made";
  const runner::EnvironmentLookup environment =
      [&](std::string_view name) -> std::optional<std::string> {
    for (const auto& [set, value] : c.environment) {
      if (set == name) return value;
    }
    return std::nullopt;
  };
  const process::ConfinementSupport support{
      .abi = c.abi, .missing = c.abi == 0 ? "not available (this kernel has no Landlock)" : ""};
  const auto read = suite_settings::read_confinement(environment, support, {coverage});
  if (c.error) {
    ASSERT_TRUE(std::holds_alternative<std::string>(read));
    EXPECT_EQ(std::get<std::string>(read), c.fact);
    return;
  }
  ASSERT_TRUE(std::holds_alternative<suite_settings::ConfinementSetting>(read))
      << std::get<std::string>(read);
  const auto& setting = std::get<suite_settings::ConfinementSetting>(read);
  const runner::RunFact fact = suite_settings::confinement_fact(setting);
  EXPECT_EQ(fact.name, "confinement");
  EXPECT_EQ(fact.text, c.fact);
  // A confined run's coverage folder is made, so that the product can write beneath it.
  EXPECT_EQ(std::filesystem::is_directory(coverage), setting.policy.on);
  if (setting.policy.on) {
    ASSERT_FALSE(setting.policy.writable.empty());
    EXPECT_EQ(setting.policy.writable.front(), coverage);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, Confinement, testing::ValuesIn(kConfineCases),
                         by_name<ConfineCase>);

TEST(ConfinementFact, HoldsTheRulesForProgramsReadingTheReport) {
  const suite_settings::ConfinementSetting on{
      .policy = {.on = true, .writable = {"/srv/out"}, .tcp_allowed = false, .abi = 7}};
  EXPECT_EQ(suite_settings::confinement_fact(on).value,
            Datum(Datum::Fields{{"confined", true},
                                {"abi", 7},
                                {"writable", Datum::List{"/srv/out"}},
                                {"tcp", "refused"},
                                {"signals", "scoped"}}));
  const suite_settings::ConfinementSetting off{.not_confined = "off (FILE_DROP_CONFINE=0)"};
  EXPECT_EQ(suite_settings::confinement_fact(off).value,
            Datum(Datum::Fields{{"confined", false}, {"reason", "off (FILE_DROP_CONFINE=0)"}}));
}

// The line a failure ends with: only the settings that differ from the defaults, each word
// quoted only where a shell would misread it.
TEST(RerunCommand, NamesWhatTheRunNeedsAndQuotesOnlyWhereAShellWouldMisreadIt) {
  using suite_settings::RerunSettings;
  const struct {
    RerunSettings settings;
    std::string_view command;
  } rows[] = {
      // Defaults, the home not kept: how to keep it.
      {{.suite_path = "/b/suite"}, "FILE_DROP_KEEP_SANDBOX=1 /b/suite --exact scan_x"},
      // The home kept: no word of keeping it.
      {{.suite_path = "/b/suite", .keep_home_hint = false}, "/b/suite --exact scan_x"},
      // The product given and a scale other than 1, printed shortest.
      {{.suite_path = "/b/suite", .product = "/opt/vrel", .time_scale = 2.5},
       "FILE_DROP_KEEP_SANDBOX=1 VREL_EXE=/opt/vrel FILE_DROP_TIME_SCALE=2.5 /b/suite "
       "--exact scan_x"},
      // A space or a quote in a path: that word quoted, the quote as '\''.
      {{.suite_path = "/b b/suite", .product = "/o'p/vrel", .keep_home_hint = false},
       "VREL_EXE='/o'\\''p/vrel' '/b b/suite' --exact scan_x"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(suite_settings::rerun_command(row.settings, "scan_x"), row.command);
  }
}

}  // namespace
}  // namespace suite_test
