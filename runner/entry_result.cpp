#include "runner/entry_result.h"

#include <algorithm>
#include <tuple>

namespace runner {

std::string failure_text(const EntryResult& outcome) {
  // Sized at once: a message may quote outputs of tens of mebibytes.
  std::size_t size = outcome.message.size() + 1;
  for (const auto* lines : {&outcome.notes, &outcome.notices}) {
    for (const std::string& note : *lines) size += note.size() + 1;
  }
  std::string text;
  text.reserve(size);
  text = outcome.message;
  for (const auto* lines : {&outcome.notes, &outcome.notices}) {
    for (const std::string& note : *lines) {
      if (!text.empty() && !text.ends_with('\n')) text += '\n';
      text += note;
    }
  }
  return text;
}

std::string_view ignore_reason(const EntryResult& outcome) {
  return outcome.entry->ignore_reason.value_or(std::string_view());
}

std::vector<const EntryResult*> in_catalogue_order(const std::vector<EntryResult>& outcomes) {
  std::vector<const EntryResult*> ordered;
  ordered.reserve(outcomes.size());
  for (const EntryResult& outcome : outcomes) ordered.push_back(&outcome);
  std::sort(ordered.begin(), ordered.end(), [](const EntryResult* a, const EntryResult* b) {
    return std::tie(a->round, a->position) < std::tie(b->round, b->position);
  });
  return ordered;
}

}  // namespace runner
