/*
 * Reads finished outcomes for the reports: joins a failure's message and notes into one text,
 * gives the reason an entry was ignored, and sorts outcomes by round, then position.
 */
#include "runner/outcome.h"

#include <algorithm>
#include <tuple>

namespace runner {

std::string failure_text(const Outcome& outcome) {
  std::string text = outcome.message;
  for (const std::string& note : outcome.notes) {
    // Adds a line break only where one is lacking, and none before the first text.
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    text += note;
  }
  return text;
}

std::string_view ignore_reason(const Outcome& outcome) {
  return outcome.entry->ignore_reason.value_or(std::string_view());
}

// The pointers lead into `outcomes`, which must outlive them unchanged.
std::vector<const Outcome*> in_catalogue_order(const std::vector<Outcome>& outcomes) {
  std::vector<const Outcome*> ordered;
  ordered.reserve(outcomes.size());
  for (const Outcome& outcome : outcomes) ordered.push_back(&outcome);
  std::sort(ordered.begin(), ordered.end(), [](const Outcome* a, const Outcome* b) {
    return std::tie(a->round, a->position) < std::tie(b->round, b->position);
  });
  return ordered;
}

}  // namespace runner
