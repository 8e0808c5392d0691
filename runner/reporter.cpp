/*
 * Chooses the reporter for an output format and gives reporters one checked way to write.
 */
#include "runner/reporter.h"

#include <cerrno>

#include "runner/report_json.h"
#include "runner/report_pretty.h"

namespace runner {

std::unique_ptr<Reporter> make_reporter(std::ostream& out, const ReportStyle& style) {
  if (style.format == OutputFormat::json) return std::make_unique<JsonReporter>(out, style.rounds);
  bool terse = style.format == OutputFormat::terse;
  return std::make_unique<PrettyReporter>(out, terse, style.color, style.rounds);
}

void write_report(std::ostream& out, std::string_view text) {
  // Cleared so that a value found after a failure is not left over from an earlier call.
  errno = 0;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Flushed each time, so a full disk shows at this write, not a later one.
  out.flush();
  if (out) return;
  // The console's stream writes through stdio, which leaves the failed call's errno.
  int error = errno != 0 ? errno : EIO;
  throw ReportWriteError(error, std::generic_category(), "writing the report failed");
}

}  // namespace runner
