// The command line a child is given: each argument comes back unchanged from both of the
// child's parsers, its C runtime's argv and CommandLineToArgvW.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "unittest/support/case_name.h"
#include "unittest/support/probe.h"

namespace {

using namespace std::chrono_literals;

struct RoundTripCase {
  const char* name;
  std::vector<std::string> arguments;
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const RoundTripCase& row, std::ostream* out) {
  *out << row.name;
}

class CommandLineRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(CommandLineRoundTrip, BothParsersOfTheChildGiveBackEachArgument) {
  std::vector<std::string> steps{"args"};
  steps.insert(steps.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const probe::Run run = probe::run(probe::command(steps), 10s);
  ASSERT_EQ(run.outcome.exit_code, 0) << run.outcome.standard_error.view();
  // "ARG\0ARG\0...\xff" as wmain saw them, then the same as CommandLineToArgvW saw them.
  const std::string output(run.outcome.standard_output.view());
  const auto between = output.find('\xff');
  ASSERT_NE(between, std::string::npos) << output;
  EXPECT_EQ(probe::split(output.substr(0, between), '\0'), GetParam().arguments) << "C runtime";
  EXPECT_EQ(probe::split(output.substr(between + 1), '\0'), GetParam().arguments)
      << "CommandLineToArgvW";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineRoundTrip,
    testing::Values(
        RoundTripCase{"plain", {"abc", "d"}},
        // vanishes unless quoted, also between others
        RoundTripCase{"empty", {"", "x", ""}},
        // every separator the parsers split at
        RoundTripCase{"whitespace", {"a b", "tab\there", "new\nline", "vertical\vtab"}},
        RoundTripCase{"quotes", {R"(say "hi")", R"(")", R"("")", R"(a"b"c)"}},
        // literal, not before a quote
        RoundTripCase{"inner_backslashes", {R"(C:\a\b)", R"(C:\a b\c)", R"(\\server\share)"}},
        // doubled before the closing quote
        RoundTripCase{"trailing_backslashes", {R"(dir\)", R"(a b\)", R"(a b\\)", R"(\)"}},
        // 2n + 1 before an escaped quote
        RoundTripCase{"backslashes_before_quotes", {R"(a\"b)", R"(a\\"b)", R"(\"\\")"}},
        // UTF-8 in, UTF-16 on the command line, UTF-8 back
        RoundTripCase{"non_ascii",
                      {"\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5 \xe6\x9c\xac", "\xf0\x9f\x98\x80"}}),
    test_support::CaseName());

}  // namespace
