/*
 * Builds labels as new strings: round_label gives "a_b (round 2)" for a_b and 2, while fact_label
 * turns "a_b" into "a b".
 */
#include "runner/report/report_label.h"

#include <fmt/format.h>

#include <algorithm>

namespace runner {

std::string round_label(std::string_view entry_name, std::size_t round) {
  return fmt::format("{} (round {})", entry_name, round);
}

std::string fact_label(std::string_view fact_name) {
  std::string label(fact_name);
  std::ranges::replace(label, '_', ' ');
  return label;
}

}  // namespace runner
