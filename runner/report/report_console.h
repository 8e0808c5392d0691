// The console's report for the chosen format: pretty or terse (report_text.h), or JSON lines
// (report_json.h). What a console report is made of (ConsoleStreams, ReportStyle) is in
// reporter.h, below both.
#pragma once

#include <memory>

#include "runner/report/reporter.h"

namespace runner {

// The console's reporter for `style.format`.
std::unique_ptr<Reporter> make_reporter(const ConsoleStreams& streams, const ReportStyle& style);

}  // namespace runner
