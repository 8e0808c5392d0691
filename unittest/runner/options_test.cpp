// parse_options: every option, the environment variables, and the errors, as one table.
#include "runner/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "unittest/runner/run_capture.h"
#include "unittest/support/case_name.h"

namespace runner_test {
namespace {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows

using runner::ColorChoice;
using runner::IgnoredMode;
using runner::Options;
using runner::OutputFormat;
using runner::Shard;
using runner::UsageError;
using Parsed = std::variant<Options, UsageError>;

// The default options changed by `change`.
Parsed with(const std::function<void(Options&)>& change) {
  // Every field starts at its default, so a row spells out only what its arguments or variables
  // change.
  Options options;
  change(options);
  return options;
}

// Wraps the text as the UsageError alternative, which sends a row down the error branch of the
// test. The text is compared whole there, so a row must give the exact wording, quotes included.
Parsed error(std::string message) {
  return UsageError{std::move(message)};
}

// A row is filled in by position: description, arguments, variables, expected result. The
// arguments are views on string literals, which live as long as the program, so a copied row stays
// valid; a view on a temporary string would not.
struct OptionsCase {
  std::string description;
  std::vector<std::string_view> args;
  // Reaches parse_options through lookup_in, so a row states the variables it needs instead of
  // setting them in the process.
  Environment environment;
  // The alternative held here decides what is checked: Options means that the parse must succeed,
  // UsageError that it must fail.
  Parsed expected;
};

// Keeps no state, so rows cannot influence each other through the fixture, and their order in the
// table does not matter.
class ParseOptionsTest : public testing::TestWithParam<OptionsCase> {};

// Compares in two steps: first which alternative came back, then its content.
TEST_P(ParseOptionsTest, GivesTheExpectedOptionsOrError) {
  const OptionsCase& c = GetParam();
  Parsed parsed = runner::parse_options(c.args, lookup_in(c.environment));
  // get_if gives null when the row expects Options, so this one test covers both kinds of row.
  if (const auto* expected_error = std::get_if<UsageError>(&c.expected)) {
    // An ASSERT and not an EXPECT: it leaves the test here, before std::get on the next line would
    // throw std::bad_variant_access for a parse that succeeded.
    ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << "parsed without an error";
    EXPECT_EQ(std::get<UsageError>(parsed).message, expected_error->message);
  } else {
    // The streamed message is evaluated only when the assertion fails. The variant then holds the
    // other of its two alternatives, so the std::get for UsageError finds one.
    ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << std::get<UsageError>(parsed).message;
    // A field that the row left alone is expected at its default, as far as the == of Options
    // compares it. A failure shows only that the two differ, not in which field.
    EXPECT_TRUE(std::get<Options>(parsed) == std::get<Options>(c.expected));
  }
}

// Holds no variables, so the tests below depend only on their arguments and the suite's settings.
const Environment kNoEnvironment;

INSTANTIATE_TEST_SUITE_P(
    Table, ParseOptionsTest,
    testing::Values(
        // Plain runs.
        OptionsCase{"nothing gives the defaults", {}, {}, Options{}},
        OptionsCase{"positional arguments are filters", {"alpha", "beta"}, {}, with([](Options& o) {
                      // Both arguments are kept, in the order given.
                      o.filters = {"alpha", "beta"};
                    })},
        OptionsCase{
            "after -- everything is a filter", {"--", "--list", "-q"}, {}, with([](Options& o) {
              // The "--" itself is dropped. What follows is taken as text, so list stays false and
              // the format stays at its default although both options appear.
              o.filters = {"--list", "-q"};
            })},
        OptionsCase{"flags", {"--list", "--exact", "--keep-going"}, {}, with([](Options& o) {
                      o.list = o.exact = o.keep_going = true;
                    })},
        OptionsCase{
            "--skip repeats and accumulates", {"--skip", "a", "--skip=b"}, {}, with([](Options& o) {
              // The separate form and the joined form append to the same list, in command line
              // order.
              o.skips = {"a", "b"};
            })},
        OptionsCase{"--ignored", {"--ignored"}, {}, with([](Options& o) {
                      o.ignored = IgnoredMode::only;
                    })},
        OptionsCase{"--include-ignored", {"--include-ignored"}, {}, with([](Options& o) {
                      o.ignored = IgnoredMode::include;
                    })},
        OptionsCase{"value options, separate and joined",
                    {"--test-threads", "3", "--repeat=4", "--junit", "out.xml"},
                    {},
                    with([](Options& o) {
                      // The four arguments mix both spellings: "--test-threads" and "--junit" take
                      // the next argument, "--repeat=4" carries its value after the equals sign.
                      o.test_threads = 3;
                      o.repeat = 4;
                      o.junit_path = "out.xml";
                      // The source goes with the path and names the setting that supplied it: the
                      // option here, the variable's name when the path comes from the environment.
                      o.junit_source = "--junit";
                    })},
        OptionsCase{
            "-q is terse", {"-q"}, {}, with([](Options& o) { o.format = OutputFormat::terse; })},
        OptionsCase{"the later of -q and --format wins",
                    {"-q", "--format", "json"},
                    {},
                    with([](Options& o) { o.format = OutputFormat::json; })},
        OptionsCase{"--color never", {"--color=never"}, {}, with([](Options& o) {
                      o.color = ColorChoice::never;
                    })},
        OptionsCase{"--color always", {"--color", "always"}, {}, with([](Options& o) {
                      o.color = ColorChoice::always;
                    })},
        OptionsCase{"--help wins over a bad option", {"--bogus", "-h"}, {}, with([](Options& o) {
                      // The unknown option stands first and still gives no error, so parsing must
                      // not return at the first bad argument before it has looked for help.
                      o.help = true;
                    })},
        // The environment.
        OptionsCase{"Bazel shard variables and status file",
                    {},
                    {{"TEST_TOTAL_SHARDS", "3"},
                     {"TEST_SHARD_INDEX", "2"},
                     {"TEST_SHARD_STATUS_FILE", "/tmp/status"}},
                    with([](Options& o) {
                      // Index first, then total. Indexes count from 0, so 2 is the last of 3
                      // shards; an index of 2 with a total of 2 is one of the error rows.
                      o.shard = Shard{2, 3};
                      // Kept only together with a shard: the row with the status file alone
                      // expects plain defaults.
                      o.shard_status_file = "/tmp/status";
                    })},
        OptionsCase{"GoogleTest shard variables",
                    {},
                    {{"GTEST_TOTAL_SHARDS", "2"}, {"GTEST_SHARD_INDEX", "0"}},
                    with([](Options& o) {
                      // Index 0 is a valid shard, so it must not be mistaken for an unset
                      // variable.
                      o.shard = Shard{0, 2};
                    })},
        OptionsCase{"the status file alone means nothing",
                    {},
                    {{"TEST_SHARD_STATUS_FILE", "/tmp/status"}},
                    Options{}},
        OptionsCase{"XML_OUTPUT_FILE gives the JUnit path",
                    {},
                    {{"XML_OUTPUT_FILE", "env.xml"}},
                    with([](Options& o) {
                      o.junit_path = "env.xml";
                      // Changes along with the path; when --junit is given as well, both fields
                      // come from the option.
                      o.junit_source = "XML_OUTPUT_FILE";
                    })},
        OptionsCase{"--junit wins over XML_OUTPUT_FILE",
                    {"--junit", "arg.xml"},
                    {{"XML_OUTPUT_FILE", "env.xml"}},
                    with([](Options& o) {
                      o.junit_path = "arg.xml";
                      o.junit_source = "--junit";
                    })},
        OptionsCase{"TESTBRIDGE_TEST_ONLY filters when no filter is given",
                    {},
                    {{"TESTBRIDGE_TEST_ONLY", "beta"}},
                    with([](Options& o) { o.filters = {"beta"}; })},
        OptionsCase{"a positional filter wins over TESTBRIDGE_TEST_ONLY",
                    {"alpha"},
                    {{"TESTBRIDGE_TEST_ONLY", "beta"}},
                    with([](Options& o) { o.filters = {"alpha"}; })},
        OptionsCase{"NO_COLOR turns --color auto off",
                    {"--color", "auto"},
                    {{"NO_COLOR", "1"}},
                    with([](Options& o) { o.color = ColorChoice::never; })},
        OptionsCase{"NO_COLOR with the default colour choice",
                    {},
                    {{"NO_COLOR", "yes"}},
                    with([](Options& o) { o.color = ColorChoice::never; })},
        OptionsCase{"--color always wins over NO_COLOR",
                    {"--color", "always"},
                    {{"NO_COLOR", "1"}},
                    with([](Options& o) { o.color = ColorChoice::always; })},
        OptionsCase{"an empty NO_COLOR is unset", {}, {{"NO_COLOR", ""}}, Options{}},
        OptionsCase{"empty variables count as unset",
                    {},
                    {{"TEST_TOTAL_SHARDS", ""}, {"TEST_SHARD_INDEX", ""}, {"XML_OUTPUT_FILE", ""}},
                    Options{}},
        // Errors.
        OptionsCase{"unknown option", {"--bogus"}, {}, error("unknown option '--bogus'")},
        OptionsCase{"missing value", {"--skip"}, {}, error("option '--skip' needs a value")},
        OptionsCase{
            "value for a flag", {"--list=yes"}, {}, error("option '--list' takes no value")},
        OptionsCase{"zero threads",
                    {"--test-threads", "0"},
                    {},
                    error("--test-threads expects a whole number >= 1, got '0'")},
        OptionsCase{"threads not a number",
                    {"--test-threads", "2x"},
                    {},
                    error("--test-threads expects a whole number >= 1, got '2x'")},
        OptionsCase{"negative repeat",
                    {"--repeat", "-1"},
                    {},
                    error("--repeat expects a whole number >= 1, got '-1'")},
        OptionsCase{"bad color",
                    {"--color", "blue"},
                    {},
                    error("--color expects auto, always or never, got 'blue'")},
        OptionsCase{"bad format",
                    {"--format=xml"},
                    {},
                    error("--format expects pretty, terse or json, got 'xml'")},
        OptionsCase{"empty --junit", {"--junit="}, {}, error("--junit expects a file path")},
        OptionsCase{"--ignored with --include-ignored",
                    {"--ignored", "--include-ignored"},
                    {},
                    error("--ignored and --include-ignored cannot be combined")},
        OptionsCase{"shard index not below total",
                    {},
                    {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "2"}},
                    error("TEST_SHARD_INDEX=2 is not below TEST_TOTAL_SHARDS=2")},
        OptionsCase{"zero shards",
                    {},
                    {{"TEST_TOTAL_SHARDS", "0"}, {"TEST_SHARD_INDEX", "0"}},
                    error("TEST_TOTAL_SHARDS expects a whole number >= 1, got '0'")},
        OptionsCase{"shard index not a number",
                    {},
                    {{"GTEST_TOTAL_SHARDS", "2"}, {"GTEST_SHARD_INDEX", "one"}},
                    error("GTEST_SHARD_INDEX expects a whole number >= 0, got 'one'")},
        OptionsCase{"only one of the pair",
                    {},
                    {{"TEST_TOTAL_SHARDS", "2"}},
                    error("TEST_TOTAL_SHARDS and TEST_SHARD_INDEX must be set together")}),
    CaseName());

// A suite's problem with its own settings: a usage error after the runner's own, never one
// for --help.
TEST(SuiteSettingsProblem, IsAUsageErrorAfterTheRunnersOwn) {
  // A non-empty problem is what parse_options has to report; no settings are listed, as only the
  // problem matters here.
  const runner::SuiteSettings suite{.listed = {}, .problem = "SETTING expects more"};
  const auto parsed = [&suite](std::vector<std::string_view> args) {
    return runner::parse_options(args, lookup_in(kNoEnvironment), suite);
  };
  // These arguments would parse without an error on their own, so the suite's problem becomes the
  // result. Listing does not get round it either, as the next check shows.
  EXPECT_EQ(parsed({}), Parsed(error("SETTING expects more")));
  EXPECT_EQ(parsed({"--list"}), Parsed(error("SETTING expects more")));
  // With two problems at once, the bad argument is the one reported.
  EXPECT_EQ(parsed({"--bogus"}), Parsed(error("unknown option '--bogus'")));
  EXPECT_EQ(parsed({"--help"}), with([](Options& o) { o.help = true; }));
  // Settings without a problem leave the result as it is: plain defaults.
  EXPECT_EQ(runner::parse_options({}, lookup_in(kNoEnvironment), {}), Parsed(Options{}));
}

// The suite's settings come in a section of their own before the exit statuses, meanings
// lined up after the longest name; the rest of the text stays as it is.
TEST(UsageText, ListsTheSuiteSettingsBeforeTheExitStatuses) {
  // The text without settings is the baseline from which the expected text is built, so other
  // changes to the usage text do not break this test.
  const std::string plain = runner::usage_text("suite");
  // The names differ in length to show the padding: 7 and 18 characters. Meanings start two spaces
  // after the longest, so the short name is followed by 13 spaces.
  const runner::SuiteSetting settings[] = {{"SHORT=1", "does one thing (default: off)"},
                                           {"A_LONGER_NAME=PATH", "does another (default: /x)"}};
  const std::size_t at = plain.find("Exit status:");
  // Stops here if the heading is gone, since substr would throw std::out_of_range for npos.
  ASSERT_NE(at, std::string::npos);
  // Everything before the heading, then the new section with its closing blank line, then the rest
  // from the heading on.
  EXPECT_EQ(runner::usage_text("suite", settings),
            plain.substr(0, at) +
                "Suite settings (environment):\n"
                "    SHORT=1             does one thing (default: off)\n"
                "    A_LONGER_NAME=PATH  does another (default: /x)\n"
                "\n" +
                plain.substr(at));
}

}  // namespace
}  // namespace runner_test
