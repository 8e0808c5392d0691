#include "runner/report/report_text.h"

#include <fmt/format.h>

#include "runner/report/report_label.h"

namespace runner {
namespace {

std::string_view plural(std::size_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

// How each verdict shows: its word (pretty), its character (terse) and its colour.
struct VerdictLook {
  std::string_view word;
  std::string_view character;
  std::string_view color;
};

VerdictLook look(Verdict verdict) {
  switch (verdict) {
    case Verdict::ok:
      return {"ok", ".", "\x1b[32m"};
    case Verdict::failed:
      return {"FAILED", "F", "\x1b[31m"};
    case Verdict::ignored:
      return {"ignored", "i", "\x1b[33m"};
  }
  return {};
}

}  // namespace

std::string TextReport::paint(std::string_view word, Verdict verdict) const {
  if (!color_) return std::string(word);
  return fmt::format("{}{}\x1b[0m", look(verdict).color, word);
}

void TextReport::listing(const std::vector<SelectedEntry>& entries) {
  std::string text;
  for (const SelectedEntry& selected : entries) {
    text += fmt::format("{}: test\n", selected.entry->name);
  }
  text += fmt::format("\n{} {}, 0 benchmarks\n", entries.size(),
                      plural(entries.size(), "test", "tests"));
  write(text);
}

void TextReport::run_started(std::size_t test_count, const std::vector<RunFact>& facts) {
  write_fact_lines(err_, facts);
  write(fmt::format("\nrunning {} {}\n", test_count, plural(test_count, "test", "tests")));
}

void TextReport::round_started(std::size_t round) {
  if (rounds_ > 1) write(fmt::format("round {} of {}\n", round, rounds_));
}

// "test NAME ... ok", "... FAILED", "... ignored, REASON".
std::string TextReport::verdict_line(const EntryResult& result) const {
  std::string verdict = paint(look(result.verdict).word, result.verdict);
  if (const std::string_view reason = ignore_reason(result);
      result.verdict == Verdict::ignored && !reason.empty()) {
    verdict += fmt::format(", {}", reason);
  }
  return fmt::format("test {} ... {}\n", result.entry->name, verdict);
}

void TextReport::entry_finished(const EntryResult& result) {
  if (result.verdict == Verdict::failed) {
    failures_.push_back(result);
  } else if (has_notice_lines(result)) {
    noticed_.push_back(result);
  }
  if (terse_) {
    write(paint(look(result.verdict).character, result.verdict));
    line_open_ = true;
  } else {
    write(verdict_line(result));
  }
}

void TextReport::entry_running_long(const Entry& entry, double seconds) {
  if (!terminal_) return;  // a log or a pipe keeps the report's bytes as they always are
  std::string line =
      fmt::format("test {} has been running for over {:g} seconds\n", entry.name, seconds);
  if (line_open_) line.insert(0, "\n");
  line_open_ = false;
  write(line);
}

void TextReport::round_finished() {
  if (line_open_) write("\n");
  line_open_ = false;
}

std::string TextReport::label(const EntryResult& result) const {
  if (rounds_ == 1) return std::string(result.entry->name);
  return round_label(result.entry->name, result.round);
}

// Block by block: a failure may quote outputs of tens of mebibytes, and one text of the
// whole section would copy them all again, more than once as it grew.
void TextReport::write_failures_section() {
  write("\nfailures:\n\n");
  std::string names;
  for (const EntryResult* result : in_catalogue_order(failures_)) {
    std::string text = failure_text(*result);
    if (!text.ends_with('\n')) text += '\n';
    write(fmt::format("---- {} ----\n", label(*result)));
    write(text);
    write("\n");
    names += fmt::format("    {}\n", label(*result));
  }
  write("failures:\n" + names);
}

// The notices of the entries that did not fail (a failure shows its own), then the run's
// own notes; empty when there are none.
std::string TextReport::notes_section() {
  std::string blocks;
  for (const EntryResult* result : in_catalogue_order(noticed_)) {
    blocks += fmt::format("---- {} ----\n", label(*result));
    for (const std::string& line : notice_lines(*result)) blocks += line + '\n';
    blocks += '\n';
  }
  const std::vector<std::string> notes = run_notes();
  if (!notes.empty()) blocks += "---- outside any entry ----\n";
  for (const std::string& line : notes) blocks += line + '\n';
  if (!notes.empty()) blocks += '\n';
  if (blocks.empty()) return {};
  return "\nnotes:\n\n" + blocks.substr(0, blocks.size() - 1);
}

void TextReport::run_finished(const Summary& summary) {
  if (summary.failed > 0) write_failures_section();
  if (const std::string notes = notes_section(); !notes.empty()) write(notes);
  const Verdict result = summary.failed > 0 ? Verdict::failed : Verdict::ok;
  write(fmt::format(
      "\ntest result: {}. {} passed; {} failed; {} ignored; 0 measured; {} filtered out; "
      "finished in {:.2f}s\n\n",
      paint(look(result).word, result), summary.passed, summary.failed, summary.ignored,
      summary.filtered_out, summary.seconds));
}

// One write: inside an interrupt there is time for little else.
void TextReport::run_interrupted(std::string_view reason, const RunTally& tally) {
  std::string text = line_open_ ? "\n" : "";
  line_open_ = false;
  std::string said = "interrupted";
  if (reason.starts_with(said)) {
    said = reason;
  } else if (!reason.empty()) {
    said += fmt::format(" ({})", reason);
  }
  text += fmt::format(
      "\ntest result: {}. {} passed; {} failed; {} ignored; {} in flight; after {:.2f}s\n\n",
      paint(said, Verdict::failed), tally.passed, tally.failed, tally.ignored, tally.in_flight,
      tally.seconds());
  write(text);
}

}  // namespace runner
