// How the console's report is written (--format), apart from the options so that the
// reporters need only this of them.
#pragma once

namespace runner {

enum class OutputFormat { pretty, terse, json };

}  // namespace runner
