// The JUnit XML report of a run, for CI systems that read it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runner/entry_result.h"
#include "runner/options.h"

namespace runner {

// One <testsuite> named after the program: the run's facts as its <properties> (none: no
// element), one <testcase> per outcome in catalogue order (round by round with --repeat),
// then the run's own notes (a leak tied to no one entry) as the testsuite's <system-err>.
// All text is escaped and made valid XML 1.0.
std::string junit_xml(std::string_view program, const std::vector<EntryResult>& outcomes,
                      double seconds, const std::vector<std::string>& run_notes = {},
                      const std::vector<RunFact>& facts = {});

// An entry that had started and not yet ended when the run was cut short.
struct UnfinishedEntry {
  const Entry* entry = nullptr;
  double seconds = 0;  // since it started
};

// The report of a run cut short: the outcomes as above, then one <testcase> per unfinished
// entry in the order they started, each with an <error> whose message is `reason`, counted
// among the tests and the errors. With none unfinished, the text junit_xml gives.
std::string junit_xml(std::string_view program, const std::vector<EntryResult>& outcomes,
                      double seconds, const std::vector<UnfinishedEntry>& unfinished,
                      std::string_view reason, const std::vector<std::string>& run_notes = {},
                      const std::vector<RunFact>& facts = {});

}  // namespace runner
