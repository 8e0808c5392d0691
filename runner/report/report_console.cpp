/*
 * Picks the console's reporter: JSON takes only the rounds from the style, while every other
 * format goes to the text reporter with the whole style.
 */
#include "runner/report/report_console.h"

#include "runner/report/report_json.h"
#include "runner/report/report_text.h"

namespace runner {

std::unique_ptr<Reporter> make_reporter(const ConsoleStreams& streams, const ReportStyle& style) {
  if (style.format == OutputFormat::json) {
    return std::make_unique<JsonReporter>(streams, style.rounds);
  }
  return std::make_unique<TextReport>(streams, style);
}

}  // namespace runner
