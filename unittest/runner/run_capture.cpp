/*
 * Calls runner::run with string streams in place of the standard streams and a map in place of the
 * environment. run_captured builds the invocation from the arguments and the RunSetup, and hands
 * back the status and both texts together. mask_times then makes a report comparable between runs
 * by replacing the parts that depend on timing.
 */
#include "unittest/runner/run_capture.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "runner/run.h"

namespace runner_test {

runner::EnvironmentLookup lookup_in(const Environment& environment) {
  // Captures a copy, so the lookup stays usable after the caller's map is gone. A variable set to
  // an empty string is found; an unset one gives nullopt.
  return [environment](std::string_view name) -> std::optional<std::string> {
    auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  };
}

Captured run_captured(std::span<const runner::Entry> catalogue,
                      const std::vector<std::string>& args, const RunSetup& setup) {
  runner::Invocation invocation{"sample",
                                {args.begin(), args.end()},
                                lookup_in(setup.environment),
                                {.listed = {},
                                 .problem = {},
                                 .facts = setup.facts,
                                 .running_long_after = setup.running_long_after,
                                 .writes_to = setup.writes_to}};
  std::ostringstream out;
  std::ostringstream err;
  Captured captured;
  captured.status = runner::run(invocation, catalogue, {out, err, setup.terminal});
  captured.out = out.str();
  captured.err = err.str();
  return captured;
}

std::string mask_times(const std::string& report) {
  // Each time follows one of these prefixes and is a number of digits and dots.
  constexpr std::string_view kPrefixes[] = {"finished in ", "\"exec_time\":", "time=\"",
                                            "in flight; after "};
  std::string masked;
  for (std::size_t at = 0; at < report.size();) {
    // A prefix cut short by the end of the report does not match, as compare clamps the length.
    auto prefix = std::find_if(std::begin(kPrefixes), std::end(kPrefixes), [&](std::string_view p) {
      return report.compare(at, p.size(), p) == 0;
    });
    if (prefix == std::end(kPrefixes)) {
      masked += report[at++];
      continue;
    }
    masked.append(*prefix).append("T");
    // "finished in 0.01s" becomes "finished in Ts": the digits and dots go, the unit stays.
    at += prefix->size();
    while (at < report.size() &&
           (std::isdigit(static_cast<unsigned char>(report[at])) != 0 || report[at] == '.')) {
      ++at;
    }
  }
  return masked;
}

}  // namespace runner_test
