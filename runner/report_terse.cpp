/*
 * Prints one character per finished entry on a line left open, which the end of the round closes.
 */
#include "runner/report_terse.h"

namespace runner {
namespace {

std::string_view verdict_character(Verdict verdict) {
  switch (verdict) {
    case Verdict::ok:
      return ".";
    case Verdict::failed:
      return "F";
    case Verdict::ignored:
      return "i";
  }
  return "";
}

}  // namespace

void TerseReporter::entry_finished(const EntryResult& result) {
  TextReport::entry_finished(result);
  write(paint(verdict_character(result.verdict), result.verdict));
  line_open_ = true;
}

void TerseReporter::round_finished() {
  // A round in which no entry finished prints no blank line.
  if (line_open_) write("\n");
  line_open_ = false;
}

}  // namespace runner
