// What running (or not running) one selected entry came to, and the totals of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runner/datum.h"
#include "runner/entry.h"

namespace runner {

enum class Verdict { ok, failed, ignored };

// Which of a report's two places for a test's output a text goes to (JUnit's <system-out>
// and <system-err>).
enum class TextStream { out, err };

// A named text an entry's report carries beside its notes (attach_text).
struct EntryText {
  TextStream stream = TextStream::out;
  std::string name;
  std::string text;
};

// A process the entry's runs left behind, found and killed after them.
struct LeakedProcess {
  std::int64_t pid = 0;
  std::string name;  // its command name; empty when unknown
  bool operator==(const LeakedProcess&) const = default;
};

// One of a program's two outputs.
enum class ProgramOutput { standard_output, standard_error };

// Bytes a run read of one output past what it kept: counted, never seen by the checks.
struct DiscardedOutput {
  ProgramOutput output = ProgramOutput::standard_output;
  std::uint64_t bytes = 0;  // read and not kept
  std::uint64_t kept = 0;   // the bytes kept before them
  bool operator==(const DiscardedOutput&) const = default;
};

struct EntryResult {
  const Entry* entry = nullptr;
  std::size_t position = 0;  // index in the selection: catalogue order
  std::size_t round = 1;     // 1-based, with --repeat
  Verdict verdict = Verdict::ok;
  std::string message;               // a failure's message as raised
  std::vector<std::string> notes;    // attach_note lines; kept for failures only
  std::vector<EntryText> texts;      // attach_text; kept for failures only
  Datum::Fields fields;              // attach_field, for the JSON report; failures only
  std::vector<std::string> notices;  // attach_notice lines, whatever the verdict
  std::string rerun;  // a failure's command that runs it again alone; empty: none given
  // Facts of the entry's runs, whatever the verdict (record_leaked_process,
  // record_discarded_output), in the order they were found.
  std::vector<LeakedProcess> leaked;
  std::vector<DiscardedOutput> discarded;
  double seconds = 0;
};

// How a leaked process is told: "leaked process PID (NAME) AFTER: killed", or without AFTER
// "leaked process PID (NAME): killed".
std::string leaked_process_line(const LeakedProcess& process, std::string_view after = {});
// AFTER for the runs of the entry ENTRY_NAME, one of the suite's scenarios: "after scenario
// ENTRY_NAME".
std::string after_entry(std::string_view entry_name);
// "standard output: N bytes after the first M were not kept" (or standard error).
std::string discarded_output_line(const DiscardedOutput& output);

// What every report shows of the entry whatever its verdict: a line per leaked process, per
// discarded output, then per notice.
std::vector<std::string> notice_lines(const EntryResult& outcome);
// Whether it has any, without making them.
bool has_notice_lines(const EntryResult& outcome);

// A failure's whole report: its message, then one line per note, then the notice lines,
// then "rerun: COMMAND" when it has one, unless left out (a report with a field for it).
enum class RerunLine { shown, left_out };
std::string failure_text(const EntryResult& outcome, RerunLine rerun = RerunLine::shown);

// The reason shown beside an ignored entry; empty when it has none.
std::string_view ignore_reason(const EntryResult& outcome);

// Results ordered by round, then catalogue order.
std::vector<const EntryResult*> in_catalogue_order(const std::vector<EntryResult>& outcomes);

struct Summary {
  std::size_t passed = 0;
  std::size_t failed = 0;
  std::size_t ignored = 0;
  std::size_t filtered_out = 0;
  double seconds = 0;
};

}  // namespace runner
