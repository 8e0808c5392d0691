/*
 * Builds the text that reports show for a finished entry and puts results back in order. Leaked
 * processes, discarded output and notices become one list of lines, which failure_text places
 * between the notes and the rerun command. The functions only read the results they are given.
 */
#include "runner/entry_result.h"

#include <fmt/format.h>

#include <algorithm>
#include <tuple>

namespace runner {

std::string leaked_process_line(const LeakedProcess& process, std::string_view after) {
  return fmt::format("leaked process {} ({}){}{}: killed", process.pid, process.name,
                     after.empty() ? "" : " ", after);
}

std::string after_entry(std::string_view entry_name) {
  return fmt::format("after scenario {}", entry_name);
}

std::string discarded_output_line(const DiscardedOutput& output) {
  return fmt::format(
      "{}: {} bytes after the first {} were not kept",
      output.output == ProgramOutput::standard_output ? "standard output" : "standard error",
      output.bytes, output.kept);
}

bool has_notice_lines(const EntryResult& outcome) {
  // Must test the same three lists that notice_lines reads, or a report could skip lines that
  // exist.
  return !outcome.leaked.empty() || !outcome.discarded.empty() || !outcome.notices.empty();
}

std::vector<std::string> notice_lines(const EntryResult& outcome) {
  std::vector<std::string> lines;
  lines.reserve(outcome.leaked.size() + outcome.discarded.size() + outcome.notices.size());
  // A result without an entry still gets its lines, with an empty scenario name.
  const std::string after = after_entry(outcome.entry == nullptr ? "" : outcome.entry->name);
  for (const LeakedProcess& process : outcome.leaked) {
    lines.push_back(leaked_process_line(process, after));
  }
  for (const DiscardedOutput& output : outcome.discarded) {
    lines.push_back(discarded_output_line(output));
  }
  lines.insert(lines.end(), outcome.notices.begin(), outcome.notices.end());
  return lines;
}

std::string failure_text(const EntryResult& outcome, RerunLine rerun) {
  const std::vector<std::string> notices = notice_lines(outcome);
  // Sized at once: a message may quote outputs of tens of mebibytes.
  std::size_t size = outcome.message.size() + outcome.rerun.size() + 9;
  // Each line counts one more byte for the newline before it; the 9 above covers "rerun: " (7),
  // its newline and one spare.
  for (const auto* lines : {&outcome.notes, &notices}) {
    for (const std::string& note : *lines) size += note.size() + 1;
  }
  std::string text;
  text.reserve(size);
  text = outcome.message;
  for (const auto* lines : {&outcome.notes, &notices}) {
    for (const std::string& note : *lines) {
      // A message that already ends in a newline gets no blank line after it, and an empty one no
      // leading newline.
      if (!text.empty() && !text.ends_with('\n')) text += '\n';
      text += note;
    }
  }
  if (rerun == RerunLine::shown && !outcome.rerun.empty()) {
    if (!text.empty() && !text.ends_with('\n')) text += '\n';
    text += "rerun: " + outcome.rerun;
  }
  return text;
}

std::string_view ignore_reason(const EntryResult& outcome) {
  // The entry must be set here: it is read without a null test.
  return outcome.entry->ignore_reason.value_or(std::string_view());
}

// The pointers lead into `outcomes`, which must outlive the result and not be resized meanwhile.
std::vector<const EntryResult*> in_catalogue_order(const std::vector<EntryResult>& outcomes) {
  std::vector<const EntryResult*> ordered;
  ordered.reserve(outcomes.size());
  for (const EntryResult& outcome : outcomes) ordered.push_back(&outcome);
  std::sort(ordered.begin(), ordered.end(), [](const EntryResult* a, const EntryResult* b) {
    // Round decides first: round 1, position 5 comes before round 2, position 0.
    return std::tie(a->round, a->position) < std::tie(b->round, b->position);
  });
  return ordered;
}

}  // namespace runner
