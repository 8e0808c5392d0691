#include "runner/reporter.h"

#include "runner/report_json.h"
#include "runner/report_pretty.h"

namespace runner {

std::unique_ptr<Reporter> make_reporter(std::ostream& out, const ReportStyle& style) {
  if (style.format == OutputFormat::json) return std::make_unique<JsonReporter>(out, style.rounds);
  bool terse = style.format == OutputFormat::terse;
  return std::make_unique<PrettyReporter>(out, terse, style.color, style.rounds);
}

}  // namespace runner
