// What running (or not running) one selected entry came to, and the totals of a run.
#pragma once

#include <cstddef>
#include <string>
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
  double seconds = 0;
};

// A failure's whole report: its message, then one line per note, then per notice.
std::string failure_text(const EntryResult& outcome);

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
