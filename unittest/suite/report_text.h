// The suite's console report of a run of one entry, as `--exact NAME --color never` gives it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace suite_test {

enum class Verdict { ok, failed };

// The message in NAME's failure block: what stands between "---- NAME ----\n" and the last
// "\n\nfailures:\n". Absent when the report has no such block.
std::optional<std::string> failure_message(std::string_view report, std::string_view name);

// A failure block split into the failure's message, the notes on the product's runs after
// it (from "product run 1 of "; empty when there are none) and the command of its last line,
// "rerun: COMMAND" (empty when there is none).
struct MessageAndNotes {
  std::string message;
  std::string notes;
  std::string rerun{};
};
MessageAndNotes split_run_notes(std::string_view block);

// NOTES with each run's duration ("after 0.25 s") replaced by "after T s".
std::string mask_run_times(std::string_view notes);

// A message as a report can show it: the report ends every message with a line end of its
// own, so one the message ends with is not seen.
std::string as_reported(std::string_view message);

// The whole report for NAME alone with VERDICT (and MESSAGE, as the report shows it, if it
// failed),
// nine entries filtered out; its time reads "finished in <time>".
std::string expected_report(std::string_view name, Verdict verdict, std::string_view message);

// REPORT with the run's duration replaced by "<time>".
std::string mask_time(std::string_view report);

}  // namespace suite_test
