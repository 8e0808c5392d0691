// The JUnit XML report of a run, for CI systems that read it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "runner/entry_result.h"
#include "runner/run_fact.h"

namespace runner {

// A finished entry's <testcase> element, rendered once: escaping what a failure quotes (a
// product's outputs of tens of mebibytes) is most of the report's cost, and the report is
// rewritten after each verdict. With what the report counts and orders it by.
struct JunitTestcase {
  Verdict verdict = Verdict::ok;
  std::size_t round = 0;
  std::size_t position = 0;
  std::string xml;
};
// `program` names the suite, the testcases' classname.
JunitTestcase junit_testcase(const EntryResult& outcome, std::string_view program);

// An entry that had started and not yet ended when the run was cut short.
struct UnfinishedEntry {
  const Entry* entry = nullptr;
  double seconds = 0;     // since it started
  std::size_t round = 1;  // names it "NAME (round K)" from round 2 on
};

// The report of a run: one <testsuite> named after the program, the run's facts as its
// <properties> (none: no element), the testcases in catalogue order (round by round with
// --repeat), then for a run cut short one <testcase> per unfinished entry in the order they
// started, each with an <error> whose message is `reason`, counted among the tests and the
// errors, then the run's own notes (a leak tied to no one entry) as the testsuite's
// <system-err>. All text is escaped and made valid XML 1.0.
class JunitDocument {
 public:
  JunitDocument(std::string_view program, const std::vector<JunitTestcase>& testcases,
                double seconds, const std::vector<UnfinishedEntry>& unfinished = {},
                std::string_view reason = {}, const std::vector<std::string>& run_notes = {},
                const std::vector<RunFact>& facts = {});

  // The text, in pieces to be written one after another rather than copied into one; they
  // point into this document and into the testcases, which must outlive them.
  std::vector<std::string_view> pieces() const;
  std::string text() const;

 private:
  std::string head_;
  std::vector<const JunitTestcase*> testcases_;
  std::string tail_;
};

}  // namespace runner
