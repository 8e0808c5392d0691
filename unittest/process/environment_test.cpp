// merge_environment: what a child inherits, as a table of inherited entries and overrides.
#include "process/environment.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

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
    [](const auto& row) { return std::string(row.param.name); });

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

}  // namespace
