// merge_environment and merge_windows_environment: what a child inherits, as tables of
// inherited entries and overrides.
#include "process/environment.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "unittest/support/case_name.h"

namespace {

struct MergeCase {
  const char* name;
  std::vector<const char*> inherited;  // without the terminating null pointer
  std::vector<process::EnvironmentVariable> overrides;
  std::vector<std::string> expected;
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const MergeCase& row, std::ostream* out) {
  *out << row.name;
}

class MergeEnvironment : public testing::TestWithParam<MergeCase> {};

TEST_P(MergeEnvironment, KeepsTheInheritedOrderAndAppendsEachOverrideOnce) {
  std::vector<const char*> inherited = GetParam().inherited;
  inherited.push_back(nullptr);
  EXPECT_EQ(process::merge_environment(inherited.data(), GetParam().overrides),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeEnvironment,
    testing::Values(
        MergeCase{"nothing_set", {"A=1", "B=2"}, {}, {"A=1", "B=2"}},
        MergeCase{"added_at_the_end", {"A=1"}, {{"B", "2"}, {"C", "3"}}, {"A=1", "B=2", "C=3"}},
        MergeCase{"replaced_moves_to_the_end", {"A=1", "B=2"}, {{"A", "9"}}, {"B=2", "A=9"}},
        // the caller's environment holding a name twice still yields it once
        MergeCase{"inherited_twice", {"H=a", "X=1", "H=b"}, {{"H", "new"}}, {"X=1", "H=new"}},
        // a name is the whole text before the first '=': prefixes and values do not match
        MergeCase{"exact_names_only",
                  {"HOMER=1", "HOME_X=2", "X=HOME"},
                  {{"HOME", "h"}},
                  {"HOMER=1", "HOME_X=2", "X=HOME", "HOME=h"}},
        MergeCase{"value_with_equals", {}, {{"A", "b=c"}}, {"A=b=c"}},
        MergeCase{"empty_value_still_replaces", {"A=1"}, {{"A", ""}}, {"A="}},
        // an entry without '=' is named by all of it
        MergeCase{"entry_without_equals", {"ODD", "B=2"}, {{"ODD", "1"}}, {"B=2", "ODD=1"}},
        MergeCase{"set_twice_first_place_last_value",
                  {},
                  {{"A", "1"}, {"B", "2"}, {"A", "3"}},
                  {"A=3", "B=2"}}),
    test_support::CaseName());

TEST(MergeEnvironment, RejectsWhatCannotBeAnEnvironmentEntry) {
  const char* const inherited[] = {"A=1", nullptr};
  const std::vector<std::vector<process::EnvironmentVariable>> bad = {
      {{"", "x"}},                       // no name
      {{"A=B", "x"}},                    // '=' would split it elsewhere
      {{std::string("A\0B", 3), "x"}},   // NUL would cut the name short
      {{"A", std::string("x\0y", 3)}}};  // NUL would cut the value short
  for (const auto& overrides : bad) {
    EXPECT_THROW(process::merge_environment(inherited, overrides), std::invalid_argument)
        << overrides.front().name;
  }
}

// ---- The Windows rules ------------------------------------------------------------------

struct WindowsMergeCase {
  const char* name;
  std::vector<std::string> inherited;
  std::vector<process::EnvironmentVariable> overrides;
  std::vector<std::string> expected;
};

// Failure messages name the row instead of dumping its bytes.
void PrintTo(const WindowsMergeCase& row, std::ostream* out) {
  *out << row.name;
}

class MergeWindowsEnvironment : public testing::TestWithParam<WindowsMergeCase> {};

TEST_P(MergeWindowsEnvironment, FoldsNamesWhateverTheirCaseAndSortsTheBlock) {
  EXPECT_EQ(process::merge_windows_environment(GetParam().inherited, GetParam().overrides),
            GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeWindowsEnvironment,
    testing::Values(
        // sorted by name whatever the inherited order
        WindowsMergeCase{"sorted", {"B=2", "a=1", "C=3"}, {}, {"a=1", "B=2", "C=3"}},
        // another spelling of a set name is the same variable: gone, the override once
        WindowsMergeCase{"case_variants_replaced",
                         {"UserProfile=C:\\users\\me", "PATH=x", "USERPROFILE=C:\\u"},
                         {{"USERPROFILE", "Z:\\h"}, {"home", "Z:\\h"}, {"Home", "Z:\\g"}},
                         {"home=Z:\\g", "PATH=x", "USERPROFILE=Z:\\h"}},
        // the per-drive directories ("=C:") are names of their own and sort first
        WindowsMergeCase{"drive_entries_first",
                         {"A=1", "=D:=D:\\y", "=C:=C:\\x", "0=zero"},
                         {{"C", "set"}},
                         {"=C:=C:\\x", "=D:=D:\\y", "0=zero", "A=1", "C=set"}},
        // the order upper-cases letters: '_' (0x5F) sorts after every letter
        WindowsMergeCase{
            "underscore_after_letters", {"A_B=1", "AZ=2", "a=3"}, {}, {"a=3", "AZ=2", "A_B=1"}},
        // a shorter name sorts before the longer one it begins
        WindowsMergeCase{"prefix_first", {"GAV_HOME=1", "GAV=2"}, {}, {"GAV=2", "GAV_HOME=1"}},
        // two inherited spellings of an unset name both stay, in their order
        WindowsMergeCase{"unset_variants_kept", {"x=1", "X=2"}, {}, {"x=1", "X=2"}},
        // only whole names match, not prefixes or values
        WindowsMergeCase{"exact_names_only",
                         {"HOMER=1", "X=HOME"},
                         {{"HOME", "h"}},
                         {"HOME=h", "HOMER=1", "X=HOME"}}),
    test_support::CaseName());

TEST(MergeWindowsEnvironment, RejectsWhatCannotBeAnEnvironmentEntry) {
  const std::vector<std::string> inherited{"A=1"};
  const std::vector<process::EnvironmentVariable> bad{{"A=B", "x"}};
  EXPECT_THROW(process::merge_windows_environment(inherited, bad), std::invalid_argument);
}

TEST(CompareNamesIgnoringAsciiCase, UpperCasesAsciiLettersOnly) {
  EXPECT_EQ(process::compare_names_ignoring_ascii_case("Path", "PATH"), 0);
  EXPECT_LT(process::compare_names_ignoring_ascii_case("a", "B"), 0);
  EXPECT_GT(process::compare_names_ignoring_ascii_case("_", "z"), 0);
  // other bytes as they are: a UTF-8 letter is not folded
  EXPECT_NE(process::compare_names_ignoring_ascii_case("\xc3\xa9", "\xc3\x89"), 0);
}

}  // namespace
