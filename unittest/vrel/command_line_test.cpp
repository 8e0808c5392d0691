// The command line as a user meets it: help, version, refused commands, refused agent
// ids and the choice of data home. A refusal must leave nothing behind.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sandbox.h"
#include "unittest/support/case_name.h"

namespace vrel_test {
namespace {

using Arguments = std::vector<std::string>;

struct HelpCase {
  const char* name;
  Arguments arguments;
  const char* shows;  // text stdout must contain
};
// GoogleTest finds this overload by argument lookup and prints the row's name in its messages,
// instead of the raw bytes of the struct.
void PrintTo(const HelpCase& row, std::ostream* out) {
  *out << row.name;
}

class HelpAndVersion : public testing::TestWithParam<HelpCase> {};

TEST_P(HelpAndVersion, PrintOnStdoutAndSucceed) {
  const Sandbox sandbox;
  const ChildEnd end = sandbox.run(GetParam().arguments);
  // exit_code is an optional, and an empty one is unequal to 0, so a child killed by a signal or
  // at the limit fails here too, with its output shown.
  ASSERT_EQ(end.exit_code, 0) << describe(end);
  EXPECT_NE(end.out.find(GetParam().shows), std::string::npos) << end.out;
  EXPECT_EQ(end.err, "");
  // Asking for help or the version must not create the data home as a side effect.
  EXPECT_FALSE(std::filesystem::exists(sandbox.data_home()));
}

INSTANTIATE_TEST_SUITE_P(
    Vrel, HelpAndVersion,
    testing::Values(
        // The help text carries both synopses and the file layout.
        HelpCase{"help", {"--help"}, "vrel live psyche-download AGENT"},
        HelpCase{"help_short", {"-h"}, "vrel poll AGENT listen [--setup]"},
        HelpCase{"help_names_the_spool", {"--help"}, "DATA/vrelery/AGENT-psyche/spool.db"},
        HelpCase{"version", {"--version"}, "vrel "}),
    test_support::CaseName());

struct UsageCase {
  const char* name;
  Arguments arguments;
  // A fragment, searched for anywhere in stderr, so a row fixes the reason for the refusal and
  // leaves the rest of the message free.
  const char* says;  // the part of the message that tells what is wrong
};
void PrintTo(const UsageCase& row, std::ostream* out) {
  *out << row.name;
}

class UsageErrors : public testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, ShowUsageOnStderrAndExitTwoTouchingNothing) {
  const Sandbox sandbox;
  // A drop lies ready so that a command which did its work despite the bad arguments would have
  // something to record, and would create the data home that is checked below.
  sandbox.write_drop(kCommune, "waiting");
  const ChildEnd end = sandbox.run(GetParam().arguments);
  ASSERT_EQ(end.exit_code, 2) << describe(end);
  EXPECT_NE(end.err.find(GetParam().says), std::string::npos) << end.err;
  // The usage text must follow the specific reason for every row, whichever command was mistyped.
  EXPECT_NE(end.err.find("usage: vrel poll AGENT listen"), std::string::npos) << end.err;
  EXPECT_EQ(end.out, "");
  EXPECT_FALSE(std::filesystem::exists(sandbox.data_home()));
}

// The timeout rows sit at the edges of the range: 0 is one below the smallest value, and 86400001
// is one above 24 * 60 * 60 * 1000 = 86400000. The long run of nines does not fit in 64 bits and
// must give the same range message, not a wrapped number. Values are passed both as a separate
// word and after an equals sign, the form used for the empty value.
INSTANTIATE_TEST_SUITE_P(
    Vrel, UsageErrors,
    testing::Values(
        UsageCase{"no_arguments", {}, "missing command"},
        UsageCase{"unknown_command", {"frobnicate"}, "unknown command 'frobnicate'"},
        UsageCase{"help_with_extra_words", {"--help", "me"}, "'--help' takes no other arguments"},
        UsageCase{"poll_without_agent", {"poll"}, "poll needs an agent"},
        UsageCase{"poll_without_subcommand", {"poll", "A"}, "poll needs an agent"},
        UsageCase{"poll_unknown_subcommand", {"poll", "A", "watch"}, "unknown poll subcommand"},
        UsageCase{"unknown_listen_option",
                  {"poll", "A", "listen", "--verbose"},
                  "unknown argument '--verbose'"},
        UsageCase{"timeout_without_value",
                  {"poll", "A", "listen", "--timeout"},
                  "--timeout needs a value"},
        // Numbers: positive whole milliseconds up to a day, nothing else.
        UsageCase{"timeout_zero", {"poll", "A", "listen", "--timeout", "0"}, "got '0'"},
        UsageCase{"timeout_negative", {"poll", "A", "listen", "--timeout", "-5"}, "got '-5'"},
        UsageCase{"timeout_with_unit", {"poll", "A", "listen", "--timeout", "12ms"}, "got '12ms'"},
        UsageCase{"timeout_empty", {"poll", "A", "listen", "--timeout="}, "got ''"},
        UsageCase{"timeout_over_a_day",
                  {"poll", "A", "listen", "--timeout", "86400001"},
                  "from 1 to 86400000"},
        UsageCase{"timeout_overflowing",
                  {"poll", "A", "listen", "--timeout", "99999999999999999999999"},
                  "from 1 to 86400000"},
        UsageCase{"pulse_zero",
                  {"poll", "A", "listen", "--pulse-interval=0"},
                  "--pulse-interval expects"},
        UsageCase{"pulse_plus_sign", {"poll", "A", "listen", "--pulse-interval", "+3"}, "got '+3'"},
        UsageCase{"live_without_subcommand", {"live"}, "live needs a subcommand"},
        UsageCase{
            "live_unknown_subcommand", {"live", "psyche-upload", "A"}, "live needs a subcommand"},
        UsageCase{"download_without_agent", {"live", "psyche-download"}, "exactly one AGENT"},
        UsageCase{
            "download_two_agents", {"live", "psyche-download", "A", "B"}, "exactly one AGENT"}),
    test_support::CaseName());

// An agent id becomes a path component: every command must refuse a bad one before it
// creates anything.
struct AgentCase {
  // Becomes part of the test's name, where GoogleTest accepts letters, digits and underscores; the
  // id itself could not serve, as it holds slashes, spaces and control characters.
  const char* name;
  std::string id;
};
void PrintTo(const AgentCase& row, std::ostream* out) {
  *out << row.name;
}

// The listen form carries --setup and a timeout of 100 ms, so an id accepted by mistake ends soon
// with an exit code to compare, rather than holding the test until the run limit.
Arguments command_for(const std::string& id, bool listen) {
  if (listen) return {"poll", id, "listen", "--setup", "--timeout", "100"};
  return {"live", "psyche-download", id};
}

// The bool picks the command, true for listen, so 13 ids times 2 commands give 26 tests.
class InvalidAgentIds : public testing::TestWithParam<std::tuple<AgentCase, bool>> {};

TEST_P(InvalidAgentIds, AreRefusedWithNothingCreated) {
  const auto& [agent, listen] = GetParam();
  const Sandbox sandbox;
  const ChildEnd end = sandbox.run(command_for(agent.id, listen));
  ASSERT_EQ(end.exit_code, 2) << describe(end);
  EXPECT_NE(end.err.find("invalid agent id"), std::string::npos) << end.err;
  // Control characters in the id are shown escaped, so the message stays one line.
  EXPECT_EQ(count_of(end.err, "\n"), 1U) << end.err;
  EXPECT_EQ(end.out, "");
  EXPECT_FALSE(std::filesystem::exists(sandbox.data_home()));
  EXPECT_TRUE(entries_of(sandbox.work()).empty());
  // An id that climbs out of the data home when used as a path, as "../A" might, could leave an
  // entry here that the two checks above would miss. The comparison is ordered, so it relies on
  // entries_of giving "home" before "work".
  EXPECT_TRUE(entries_of(sandbox.root()) == (std::vector<std::string>{"home", "work"}));
}

// The length case has 129 letters, one more than the longest id accepted below. In the control
// character case the escape ends before z, which is not a hexadecimal digit, so the id is three
// characters long.
INSTANTIATE_TEST_SUITE_P(
    Vrel, InvalidAgentIds,
    testing::Combine(testing::Values(AgentCase{"empty", ""}, AgentCase{"dot", "."},
                                     AgentCase{"dot_dot", ".."}, AgentCase{"parent_path", "../A"},
                                     AgentCase{"slash", "a/b"}, AgentCase{"absolute", "/tmp/A"},
                                     AgentCase{"leading_dash", "-A"},
                                     AgentCase{"leading_dot", ".A"}, AgentCase{"space", "a b"},
                                     AgentCase{"newline", "a\nb"},
                                     AgentCase{"control_character", "a\x01z"},
                                     AgentCase{"non_ascii_letter", "\xc3\xa4"},
                                     AgentCase{"too_long", std::string(129, 'a')}),
                     testing::Bool()),
    [](const auto& row) {
      // Both parameters go into the name because names must be unique within the suite: "dot"
      // gives dot_listen and dot_psyche_download.
      return std::string(std::get<0>(row.param).name) +
             (std::get<1>(row.param) ? "_listen" : "_psyche_download");
    });

class ValidAgentIds : public testing::TestWithParam<AgentCase> {};

// The id is expected unchanged both as a directory name and in the heading, so an accepted id that
// was cut, escaped or changed in case would fail.
TEST_P(ValidAgentIds, NameTheContextDirectory) {
  const Sandbox sandbox;
  const ChildEnd end = sandbox.run({"live", "psyche-download", GetParam().id});
  ASSERT_EQ(end.exit_code, 0) << describe(end);
  const auto context =
      sandbox.data_home() / "psyches" / "tracked" / "agents" / GetParam().id / "live_context.md";
  EXPECT_EQ(read_file(context), "# Live context for " + GetParam().id + "\n");
}

// 128 letters is the upper edge, against the refused 129. The mixed id shows that a dot and a dash
// are fine inside an id, though ".A" and "-A" are refused for having them in front.
INSTANTIATE_TEST_SUITE_P(Vrel, ValidAgentIds,
                         testing::Values(AgentCase{"longest", std::string(128, 'a')},
                                         AgentCase{"every_kind_of_character", "Ag3nt_x.y-z"},
                                         AgentCase{"single_digit", "7"}),
                         test_support::CaseName());

// Where the data lives: GAV_HOME, else HOME/.gav; an empty value counts as unset.
struct DataHomeCase {
  const char* name;
  std::vector<std::string> environment;  // relative to the sandbox root R
  const char* context_under;             // where the context file appears, under R
};
void PrintTo(const DataHomeCase& row, std::ostream* out) {
  *out << row.name;
}

class DataHome : public testing::TestWithParam<DataHomeCase> {};

TEST_P(DataHome, ComesFromGavHomeElseHome) {
  const Sandbox sandbox;
  ChildSetup setup = sandbox.vrel({"live", "psyche-download", "A"});
  // Replaces the environment prepared by the sandbox instead of adding to it, so that the row's
  // variables alone decide where the data goes.
  setup.environment = {"PATH=/usr/bin:/bin"};
  for (const auto& variable : GetParam().environment) {
    // Splits the variable, puts its value under the sandbox root and joins it again:
    // "GAV_HOME=data" becomes GAV_HOME with the root's path followed by /data. Each entry must
    // contain an equals sign. An empty value is passed on empty, since joining it to the root
    // would name the root itself and the variable would no longer be empty.
    const auto equals = variable.find('=');
    const auto value = variable.substr(equals + 1);
    setup.environment.push_back(variable.substr(0, equals + 1) +
                                (value.empty() ? "" : (sandbox.root() / value).string()));
  }
  const ChildEnd end = run_child(setup, kRunLimit);
  ASSERT_EQ(end.exit_code, 0) << describe(end);
  EXPECT_TRUE(std::filesystem::exists(sandbox.root() / GetParam().context_under /
                                      "psyches/tracked/agents/A/live_context.md"));
}

// The first row sets both variables to different places, so finding the file under "data" proves
// which one wins. The other two must agree with each other, as an empty GAV_HOME has to act like a
// missing one.
INSTANTIATE_TEST_SUITE_P(
    Vrel, DataHome,
    testing::Values(DataHomeCase{"gav_home_wins", {"GAV_HOME=data", "HOME=home"}, "data"},
                    DataHomeCase{"home_without_gav_home", {"HOME=home"}, "home/.gav"},
                    DataHomeCase{"empty_gav_home", {"GAV_HOME=", "HOME=home"}, "home/.gav"}),
    test_support::CaseName());

// With neither variable there must be a refusal with the usage exit code, not a fallback to some
// other directory.
TEST(DataHome, NeitherSetIsRefused) {
  const Sandbox sandbox;
  ChildSetup setup = sandbox.vrel({"live", "psyche-download", "A"});
  setup.environment = {"PATH=/usr/bin:/bin"};
  const ChildEnd end = run_child(setup, kRunLimit);
  ASSERT_EQ(end.exit_code, 2) << describe(end);
  EXPECT_NE(end.err.find("no data home: set GAV_HOME"), std::string::npos) << end.err;
  EXPECT_EQ(end.out, "");
}

}  // namespace
}  // namespace vrel_test
