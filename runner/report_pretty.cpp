/*
 * Writes one line per finished entry with its verdict in colour, leaving the details of failures
 * to the closing section that TextReport writes.
 */
#include "runner/report_pretty.h"

#include <fmt/format.h>

namespace runner {

std::string PrettyReporter::verdict_text(const EntryResult& result) const {
  switch (result.verdict) {
    case Verdict::ok:
      return paint("ok", Verdict::ok);
    case Verdict::failed:
      return paint("FAILED", Verdict::failed);
    case Verdict::ignored: {
      std::string_view reason = ignore_reason(result);
      // Only the word is painted; a reason follows it plain, as in "ignored, needs a network".
      return paint("ignored", Verdict::ignored) +
             (reason.empty() ? std::string() : fmt::format(", {}", reason));
    }
  }
  return {};
}

void PrettyReporter::entry_finished(const EntryResult& result) {
  TextReport::entry_finished(result);
  write(fmt::format("test {} ... {}\n", result.entry->name, verdict_text(result)));
}

}  // namespace runner
