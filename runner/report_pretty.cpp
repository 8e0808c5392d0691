#include "runner/report_pretty.h"

#include <fmt/format.h>

namespace runner {
namespace {

std::string_view plural(std::size_t count, std::string_view one, std::string_view many) {
  return count == 1 ? one : many;
}

std::string_view ansi_color(Verdict verdict) {
  switch (verdict) {
    case Verdict::ok:
      return "\x1b[32m";
    case Verdict::failed:
      return "\x1b[31m";
    case Verdict::ignored:
      return "\x1b[33m";
  }
  return "";
}

}  // namespace

void PrettyReporter::write(std::string_view text) {
  write_report(out_, text);
}

std::string PrettyReporter::paint(std::string_view word, Verdict verdict) const {
  if (!color_) return std::string(word);
  return fmt::format("{}{}\x1b[0m", ansi_color(verdict), word);
}

std::string PrettyReporter::verdict_text(const EntryResult& outcome) const {
  switch (outcome.verdict) {
    case Verdict::ok:
      return paint(terse_ ? "." : "ok", Verdict::ok);
    case Verdict::failed:
      return paint(terse_ ? "F" : "FAILED", Verdict::failed);
    case Verdict::ignored: {
      if (terse_) return paint("i", Verdict::ignored);
      std::string_view reason = ignore_reason(outcome);
      return paint("ignored", Verdict::ignored) +
             (reason.empty() ? std::string() : fmt::format(", {}", reason));
    }
  }
  return {};
}

std::string PrettyReporter::label(const EntryResult& outcome) const {
  if (rounds_ == 1) return std::string(outcome.entry->name);
  return fmt::format("{} (round {})", outcome.entry->name, outcome.round);
}

void PrettyReporter::run_started(std::size_t test_count) {
  write(fmt::format("\nrunning {} {}\n", test_count, plural(test_count, "test", "tests")));
}

void PrettyReporter::round_started(std::size_t round) {
  if (rounds_ > 1) write(fmt::format("round {} of {}\n", round, rounds_));
}

void PrettyReporter::entry_finished(const EntryResult& outcome) {
  if (terse_) {
    write(verdict_text(outcome));
    line_open_ = true;
  } else {
    write(fmt::format("test {} ... {}\n", outcome.entry->name, verdict_text(outcome)));
  }
}

void PrettyReporter::round_finished() {
  if (line_open_) write("\n");
  line_open_ = false;
}

std::string PrettyReporter::failures_section(const std::vector<EntryResult>& outcomes) const {
  std::string blocks;
  std::string names;
  for (const EntryResult* outcome : in_catalogue_order(outcomes)) {
    if (outcome->verdict != Verdict::failed) continue;
    std::string text = failure_text(*outcome);
    if (!text.ends_with('\n')) text += '\n';
    blocks += fmt::format("---- {} ----\n{}\n", label(*outcome), text);
    names += fmt::format("    {}\n", label(*outcome));
  }
  return fmt::format("\nfailures:\n\n{}failures:\n{}", blocks, names);
}

void PrettyReporter::run_finished(const Summary& summary,
                                  const std::vector<EntryResult>& outcomes) {
  if (summary.failed > 0) write(failures_section(outcomes));
  Verdict result = summary.failed > 0 ? Verdict::failed : Verdict::ok;
  write(fmt::format(
      "\ntest result: {}. {} passed; {} failed; {} ignored; 0 measured; {} filtered out; "
      "finished in {:.2f}s\n\n",
      paint(result == Verdict::ok ? "ok" : "FAILED", result), summary.passed, summary.failed,
      summary.ignored, summary.filtered_out, summary.seconds));
}

}  // namespace runner
