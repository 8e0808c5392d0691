/*
 * Takes a console report apart and builds the report a test expects. failure_message cuts one
 * entry's block out, and split_run_notes divides such a block into its parts. The masking
 * functions replace durations, which vary between runs, with fixed words so that whole texts can
 * be compared for equality.
 */
#include "report_text.h"

#include <fmt/core.h>

#include <regex>

namespace suite_test {

std::optional<std::string> failure_message(std::string_view report, std::string_view name) {
  const auto header = fmt::format("---- {} ----\n", name);
  const auto start = report.find(header);
  // Searched from the back, because the message may itself contain this heading.
  const auto end = report.rfind("\n\nfailures:\n");
  if (start == std::string_view::npos || end == std::string_view::npos) return std::nullopt;
  const auto from = start + header.size();
  // The heading that opens the failures matches too. When no list of names follows the block, end
  // lies before from, and end - from would wrap to a huge length.
  if (end < from) return std::nullopt;
  return std::string(report.substr(from, end - from));
}

MessageAndNotes split_run_notes(std::string_view block) {
  constexpr std::string_view kRerun = "\nrerun: ";
  std::string rerun;
  // Only a last line counts: a line end after the match means the words belong to the message or
  // notes.
  if (const auto at = block.rfind(kRerun);
      at != std::string_view::npos && block.find('\n', at + 1) == std::string_view::npos) {
    rerun = block.substr(at + kRerun.size());
    block = block.substr(0, at);
  }
  // The rerun line is already cut off here, so it cannot end up in the notes. The line end before
  // the notes goes to neither part.
  const auto start = block.find("\nproduct run 1 of ");
  if (start == std::string_view::npos) return {std::string(block), {}, rerun};
  return {std::string(block.substr(0, start)), std::string(block.substr(start + 1)), rerun};
}

std::string mask_run_times(std::string_view notes) {
  static const std::regex kTime("after [0-9]+\\.[0-9]+ s");
  return std::regex_replace(std::string(notes), kTime, "after T s");
}

std::string as_reported(std::string_view message) {
  if (message.ends_with('\n')) message.remove_suffix(1);
  return std::string(message);
}

std::string expected_report(std::string_view name, Verdict verdict, std::string_view message) {
  constexpr std::string_view kTail =
      "0 ignored; 0 measured; 9 filtered out; finished in <time>s\n\n";
  if (verdict == Verdict::ok) {
    return fmt::format(
        "\nrunning 1 test\ntest {0} ... ok\n\ntest result: ok. 1 passed; 0 failed; {1}", name,
        kTail);
  }
  return fmt::format(
      "\nrunning 1 test\ntest {0} ... FAILED\n\nfailures:\n\n---- {0} ----\n{1}\n\nfailures:\n"
      "    {0}\n\ntest result: FAILED. 0 passed; 1 failed; {2}",
      name, message, kTail);
}

std::string mask_time(std::string_view report) {
  static const std::regex kTime("finished in [0-9]+\\.[0-9]+s");
  return std::regex_replace(std::string(report), kTime, "finished in <time>s");
}

}  // namespace suite_test
