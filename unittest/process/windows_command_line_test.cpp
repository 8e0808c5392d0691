// The quoting of a Windows command line, as a table of arguments and the tokens they become
// (the Windows tests check the same rules against the child's own parsers).
#include "process/windows_command_line.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "unittest/support/case_name.h"

namespace {

struct QuotingCase {
  const char* name;
  std::string argument;
  std::string token;
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const QuotingCase& row, std::ostream* out) {
  *out << row.name;
}

class WindowsQuoting : public testing::TestWithParam<QuotingCase> {};

TEST_P(WindowsQuoting, GivesTheTokenTheParsersReadBackAsTheArgument) {
  std::string line;
  process::append_quoted_argument(line, GetParam().argument);
  EXPECT_EQ(line, GetParam().token);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsQuoting,
    testing::Values(
        // nothing to protect: written as it is
        QuotingCase{"plain", "abc", "abc"},
        // an empty argument vanishes unless quoted
        QuotingCase{"empty", "", R"("")"},
        // each separator the parsers split at forces quotes
        QuotingCase{"space", "a b", R"("a b")"}, QuotingCase{"tab", "a\tb", "\"a\tb\""},
        QuotingCase{"newline", "a\nb", "\"a\nb\""}, QuotingCase{"vertical_tab", "a\vb", "\"a\vb\""},
        // a quote is escaped, inside quotes
        QuotingCase{"quote", R"(say "hi")", R"("say \"hi\"")"},
        QuotingCase{"only_a_quote", R"(")", R"("\"")"},
        // backslashes not before a quote are literal, quoted or not
        QuotingCase{"backslashes_inside", R"(C:\a\b)", R"(C:\a\b)"},
        QuotingCase{"backslashes_inside_quoted", R"(C:\a b\c)", R"("C:\a b\c")"},
        // a trailing backslash alone needs nothing; quoted, it is doubled before the close
        QuotingCase{"trailing_backslash", R"(dir\)", R"(dir\)"},
        QuotingCase{"trailing_backslashes_quoted", R"(a b\\)", R"("a b\\\\")"},
        // n backslashes before a quote become 2n + 1
        QuotingCase{"backslash_before_quote", R"(a\"b)", R"("a\\\"b")"},
        QuotingCase{"two_backslashes_before_quote", R"(a\\"b)", R"("a\\\\\"b")"},
        // non-ASCII passes byte for byte (UTF-8 here, UTF-16 once widened)
        QuotingCase{"non_ascii", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
                    "\"\xc3\xa9t\xc3\xa9 \xe2\x82\xac\""},
        QuotingCase{"non_ascii_plain", "\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"}),
    test_support::CaseName());

TEST(WindowsCommandLine, JoinsTheQuotedArgumentsWithOneSpace) {
  const std::vector<std::string> arguments{R"(C:\Program Files\x.exe)", "", "a b", "c"};
  EXPECT_EQ(process::windows_command_line(arguments), R"("C:\Program Files\x.exe" "" "a b" c)");
}

}  // namespace
