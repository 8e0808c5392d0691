// A wrapper command's text split into words: a table per set of rules (a POSIX shell's, the
// Windows C runtime's), the words or the problem each text gives; and the Windows split
// reading back every quoting append_quoted_argument writes.
#include "process/command_words.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "process/windows_command_line.h"
#include "unittest/support/case_name.h"

namespace {

using Words = std::vector<std::string>;

struct SplitCase {
  const char* name;
  std::string text;
  process::SplitWords expected;  // the words, or the problem
};

void PrintTo(const SplitCase& row, std::ostream* out) {
  *out << row.name;
}

std::string shown(const process::SplitWords& split) {
  if (const auto* problem = std::get_if<std::string>(&split)) return "problem: " + *problem;
  std::string text;
  for (const std::string& word : std::get<Words>(split)) text += "[" + word + "]";
  return text;
}

class PosixShellWords : public testing::TestWithParam<SplitCase> {};

TEST_P(PosixShellWords, SplitsAsAShellWouldWithoutExpanding) {
  EXPECT_EQ(shown(process::posix_shell_words(GetParam().text)), shown(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PosixShellWords,
    testing::Values(
        // blanks of every kind separate, however many
        SplitCase{"blanks", " valgrind\t-q \n --error-exitcode=99 ",
                  Words{"valgrind", "-q", "--error-exitcode=99"}},
        SplitCase{"only_blanks", " \t ", Words{}},
        // single quotes keep everything, a backslash and a double quote included
        SplitCase{"single_quotes", R"(sh -c 'echo "a\b" $HOME')",
                  Words{"sh", "-c", R"(echo "a\b" $HOME)"}},
        // an empty quoted part is a word; quoted parts join their neighbours
        SplitCase{"empty_word", "a '' b", Words{"a", "", "b"}},
        SplitCase{"joined_parts", R"(--log='a b'"c d"e)", Words{"--log=a bc de"}},
        // within double quotes a backslash escapes only $ ` " \ and a newline
        SplitCase{"double_quotes", R"("a \"b\" \$ \\ \n")", Words{R"(a "b" $ \ \n)"}},
        // outside quotes a backslash makes the next byte literal; before a newline, joins
        SplitCase{"backslash", R"(a\ b c\'d)", Words{"a b", "c'd"}},
        SplitCase{"line_joined", "rr\\\nrecord", Words{"rrrecord"}},
        // nothing is expanded: no variables, no globs, no home
        SplitCase{"no_expansion", "strace -o ~/$USER/*.log",
                  Words{"strace", "-o", "~/$USER/*.log"}},
        // UTF-8 passes byte for byte
        SplitCase{"utf8", "'\xc3\xa9t\xc3\xa9' \xe2\x82\xac",
                  Words{"\xc3\xa9t\xc3\xa9", "\xe2\x82\xac"}},
        // what a shell could not read, or would read as more than one command
        SplitCase{"unclosed_single", "a 'b", std::string("an unclosed single quote")},
        SplitCase{"unclosed_double", R"(a "b\")", std::string("an unclosed double quote")},
        SplitCase{"trailing_backslash", R"(a\)", std::string("a backslash at the end")},
        SplitCase{"pipe", "strace -f | tee log",
                  std::string("a shell operator '|' outside quotes (no shell runs it)")},
        SplitCase{"quoted_operator", "sh -c 'a | b; c'", Words{"sh", "-c", "a | b; c"}}),
    test_support::CaseName());

class WindowsWords : public testing::TestWithParam<SplitCase> {};

TEST_P(WindowsWords, SplitsAsTheCRuntimeWould) {
  EXPECT_EQ(shown(process::windows_words(GetParam().text)), shown(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsWords,
    testing::Values(
        // spaces and tabs separate; a newline does not
        SplitCase{"blanks", " drmemory.exe\t-quiet  --\n", Words{"drmemory.exe", "-quiet", "--\n"}},
        // backslashes not before a quote are literal
        SplitCase{"paths", R"(C:\tools\wrap.exe "C:\Program Files\x")",
                  Words{R"(C:\tools\wrap.exe)", R"(C:\Program Files\x)"}},
        // 2n backslashes before a quote are n and the quote counts; 2n + 1 make it literal
        SplitCase{"even_backslashes", R"("a\\" b)", Words{R"(a\)", "b"}},
        SplitCase{"odd_backslashes", R"(a\"b)", Words{R"(a"b)"}},
        // "" inside quotes is a quote; an empty quoted word is a word
        SplitCase{"doubled_quote", R"("a""b" "")", Words{R"(a"b)", ""}},
        // single quotes and shell operators are ordinary
        SplitCase{"ordinary", "a 'b c' |", Words{"a", "'b", "c'", "|"}},
        SplitCase{"unclosed", R"(a "b)", std::string("an unclosed double quote")}),
    test_support::CaseName());

// Whatever append_quoted_argument writes, the Windows split reads back as it was.
TEST(WindowsWordsRoundTrip, ReadsBackEveryQuotedArgument) {
  const Words arguments{"plain",    "",         "a b", R"(say "hi")",       R"(dir\)",
                        R"(a b\\)", R"(a\\"b)", "\t",  R"(\\server\share\)"};
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    process::append_quoted_argument(line, argument);
  }
  EXPECT_EQ(shown(process::windows_words(line)), shown(arguments));
}

}  // namespace
