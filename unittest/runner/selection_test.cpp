// select_entries: filters, skips, ignored modes and shards, as a table; and shards that
// together cover the selection exactly once.
#include "runner/selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unittest/runner/run_capture.h"
#include "unittest/support/case_name.h"

namespace runner_test {
namespace {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows

// Five fixed entries, one of them ignored, are put through select_entries and the outcome is
// compared as plain strings. Table rows go from command-line arguments and an environment through
// parse() to Options, so they exercise parsing and selection together; the shard test sets Options
// directly. names() flattens a Selection, keeping its order and whether each entry runs. Some
// names contain others, such as alpha within alphabet, so that substring and exact matching give
// different results.
constexpr runner::Entry kNames[] = {
    {.name = "alpha"}, {.name = "alphabet"},
    {.name = "beta"},  {.name = "beta_slow", .ignored = true},
    {.name = "gamma"},
};

// Selected names; an entry that is reported without running is marked "(not run)".
std::vector<std::string> names(const runner::Selection& selection) {
  std::vector<std::string> result;
  for (const runner::SelectedEntry& selected : selection.entries) {
    result.push_back(std::string(selected.entry->name) + (selected.runs ? "" : " (not run)"));
  }
  return result;
}

// std::get throws std::bad_variant_access if parse_options returns anything but Options, so a row
// whose arguments are rejected fails instead of selecting with defaults.
runner::Options parse(const std::vector<std::string_view>& args, const Environment& environment) {
  auto parsed = runner::parse_options(args, lookup_in(environment));
  return std::get<runner::Options>(parsed);
}

struct SelectionCase {
  std::string description;
  // Views of string literals, which outlive the table; text built at run time would dangle.
  std::vector<std::string_view> args;
  Environment environment;
  std::vector<std::string> selected;
  std::size_t filtered_out;
};

class SelectEntriesTest : public testing::TestWithParam<SelectionCase> {};

TEST_P(SelectEntriesTest, SelectsTheExpectedEntries) {
  const SelectionCase& c = GetParam();
  runner::Selection selection = runner::select_entries(kNames, parse(c.args, c.environment));
  EXPECT_EQ(names(selection), c.selected);
  // An ignored entry that is listed but not run is not counted here; one dropped by a filter, a
  // skip, --ignored or another shard is, so in each row this and the selected names add up to
  // five.
  EXPECT_EQ(selection.filtered_out, c.filtered_out);
}

// With alphabet skipped, alpha, beta, beta_slow and gamma take positions 0 to 3, and index 1 of 2
// gets positions 1 and 3: beta and gamma. Counted before the skip, position 1 would be alphabet
// and the row would fail.
const Environment kShard1Of2 = {{"TEST_TOTAL_SHARDS", "2"}, {"TEST_SHARD_INDEX", "1"}};

INSTANTIATE_TEST_SUITE_P(
    Table, SelectEntriesTest,
    testing::Values(
        SelectionCase{"no filter selects all, ignored not run",
                      {},
                      {},
                      {"alpha", "alphabet", "beta", "beta_slow (not run)", "gamma"},
                      0},
        SelectionCase{"substring", {"alpha"}, {}, {"alpha", "alphabet"}, 3},
        SelectionCase{"any of several",
                      {"bet", "gam"},
                      {},
                      {"alphabet", "beta", "beta_slow (not run)", "gamma"},
                      1},
        SelectionCase{"exact", {"--exact", "alpha", "bet"}, {}, {"alpha"}, 4},
        SelectionCase{"skip", {"--skip", "beta"}, {}, {"alpha", "alphabet", "gamma"}, 2},
        SelectionCase{"several skips with a filter",
                      {"a", "--skip", "bet", "--skip", "gamma"},
                      {},
                      {"alpha"},
                      4},
        SelectionCase{"exact applies to skips too",
                      {"--exact", "--skip", "alpha"},
                      {},
                      {"alphabet", "beta", "beta_slow (not run)", "gamma"},
                      1},
        SelectionCase{"--ignored runs only ignored entries", {"--ignored"}, {}, {"beta_slow"}, 4},
        SelectionCase{"--include-ignored runs them all",
                      {"--include-ignored", "beta"},
                      {},
                      {"beta", "beta_slow"},
                      3},
        SelectionCase{"no match", {"zeta"}, {}, {}, 5},
        SelectionCase{"shard positions count after filtering",
                      {"--skip", "alphabet"},
                      kShard1Of2,
                      {"beta", "gamma"},
                      3},
        SelectionCase{
            "TESTBRIDGE_TEST_ONLY filters", {}, {{"TESTBRIDGE_TEST_ONLY", "gamma"}}, {"gamma"}, 4}),
    CaseName());

TEST(SelectEntriesShards, EveryEntryIsInExactlyOneShard) {
  runner::Selection whole = runner::select_entries(kNames, runner::Options{});
  // Six shards for five entries leave at least one shard empty.
  for (std::size_t total = 1; total <= 6; ++total) {
    std::vector<std::string> seen;
    for (std::size_t index = 0; index < total; ++index) {
      runner::Options options;
      options.shard = runner::Shard{index, total};
      runner::Selection shard = runner::select_entries(kNames, options);
      EXPECT_EQ(shard.filtered_out, std::size(kNames) - shard.entries.size());
      for (const std::string& name : names(shard)) seen.push_back(name);
    }
    // Names are gathered shard by shard, not in table order, so both lists are sorted; a duplicate
    // or missing entry still makes them differ.
    std::sort(seen.begin(), seen.end());
    std::vector<std::string> expected = names(whole);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(seen, expected) << "with " << total << " shards";
  }
}

}  // namespace
}  // namespace runner_test
