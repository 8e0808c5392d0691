// A fact of the run that the suite states and every report format shows, apart from the
// runner's options so that the reporters depend on the run's result alone.
#pragma once

#include <string>

#include "runner/datum.h"

namespace runner {

// A fact of the run that its report states before the first verdict (which product is
// judged, and how): "NAME: TEXT" on standard error, a JUnit property NAME of value TEXT,
// and a field NAME of the JSON report's started event holding VALUE.
struct RunFact {
  std::string name;
  std::string text;  // one line
  Datum value;
  bool operator==(const RunFact&) const = default;
};

}  // namespace runner
