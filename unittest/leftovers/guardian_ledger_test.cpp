// GuardianLedger: what the guardian takes from its channel (lines in pieces or several at once,
// registrations withdrawn one at a time, bye) and what it finds still registered, as a table.
#include "leftovers/guardian_ledger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/path_text.h"
#include "unittest/support/case_name.h"

namespace runner_test {
namespace {

using test_support::CaseName;
using test_support::PrintTo;  // found by argument lookup for this file's table rows

struct LedgerCase {
  std::string description;
  std::vector<std::string> reads;  // as the channel gave them
  bool dismissed;
  std::vector<long> groups;
  std::vector<std::string> marked;
  std::vector<std::string> trees;  // UTF-8
};

const LedgerCase kLedgerCases[] = {
    {"nothing_read", {}, false, {}, {}, {}},
    {"one_of_each_kind",
     {"+group 42\n+marked FDI_RUN=7\n+path /tmp/home a\n"},
     false,
     {42},
     {"FDI_RUN=7"},
     {"/tmp/home a"}},
    {"a_line_in_pieces", {"+pa", "th /tmp/h", "ome\n"}, false, {}, {}, {"/tmp/home"}},
    {"an_unended_line_is_no_request", {"+path /tmp/home"}, false, {}, {}, {}},
    {"withdrawn", {"+path /tmp/a\n+path /tmp/b\n-path /tmp/a\n"}, false, {}, {}, {"/tmp/b"}},
    {"registered_twice_withdrawn_once",
     {"+path /tmp/a\n+path /tmp/a\n", "-path /tmp/a\n"},
     false,
     {},
     {},
     {"/tmp/a"}},
    {"withdrawing_what_was_never_registered",
     {"-path /tmp/a\n+path /tmp/b\n"},
     false,
     {},
     {},
     {"/tmp/b"}},
    {"non_ascii_path", {"+path /tmp/h\xc3\xa4me\n"}, false, {}, {}, {"/tmp/h\xc3\xa4me"}},
    // kill(-0) and kill(-1) would reach the guardian's own group and every process.
    {"groups_that_are_no_group",
     {"+group 0\n+group 1\n+group -5\n+group 12x\n+group 7\n"},
     false,
     {7},
     {},
     {}},
    {"unknown_lines_ignored", {"hello\n+other thing\n+path /tmp/a\n"}, false, {}, {}, {"/tmp/a"}},
    {"bye", {"+path /tmp/a\nbye\n"}, true, {}, {}, {"/tmp/a"}},
    {"nothing_taken_after_bye", {"bye\n-path /tmp/a\n+path /tmp/b\n"}, true, {}, {}, {}},
    {"bye_in_pieces", {"b", "ye", "\n"}, true, {}, {}, {}},
    {"bye_unended_is_no_bye", {"bye"}, false, {}, {}, {}},
};

class Ledger : public testing::TestWithParam<LedgerCase> {};

TEST_P(Ledger, KeepsWhatIsStillRegistered) {
  const LedgerCase& c = GetParam();
  leftovers::GuardianLedger ledger;
  for (const std::string& read : c.reads) ledger.take(read);
  EXPECT_EQ(ledger.dismissed(), c.dismissed);
  const leftovers::GuardedWork work = ledger.outstanding();
  EXPECT_EQ(work.groups, c.groups);
  EXPECT_EQ(work.marked, c.marked);
  std::vector<std::string> trees;
  for (const auto& tree : work.trees) trees.push_back(base::path_text(tree));
  EXPECT_EQ(trees, c.trees);
}

INSTANTIATE_TEST_SUITE_P(Lines, Ledger, testing::ValuesIn(kLedgerCases), CaseName());

}  // namespace
}  // namespace runner_test
