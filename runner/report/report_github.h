// The GitHub Actions listener, for a run whose environment has GITHUB_ACTIONS=true: it listens
// after the console's reporter, on the console's side of the report stream (its writes to standard
// output never hold an interrupt up), and after the console's report writes one workflow command
// per failed entry on standard output
// (::error file=F,line=L,title=ENTRY::FIRST LINE; a leak, discarded output or another notice of
// an entry, and a note of the run, ::warning), which GitHub shows as annotations on the change;
// and, when GITHUB_STEP_SUMMARY names a file, a Markdown summary appended to it (the run's verdict
// and facts, a table of entries, each failure's first lines and the files it attached), bounded
// whatever the product printed.
#pragma once

#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "runner/entry_result.h"
#include "runner/report/reporter.h"

namespace runner {

// The longest message an annotation carries, in bytes once escaped, and the longest summary.
inline constexpr std::size_t kAnnotationTextBytes = 4095;
inline constexpr std::size_t kStepSummaryBytes = 64 * 1024 - 1;

// A workflow command's message: % CR LF escaped as the runner reads them (%25 %0D %0A),
// the text lossy UTF-8, cut on a whole character to kAnnotationTextBytes.
std::string github_message(std::string_view text);
// A workflow command's property value: the message's escapes, plus : and , (%3A %2C).
std::string github_property(std::string_view text);

// "::KIND file=F,line=L,title=T::MESSAGE" and a newline; FILE empty: no file or line.
std::string github_annotation(std::string_view kind, std::string_view file, unsigned line,
                              std::string_view title, std::string_view message);

struct GithubOptions {
  bool annotate = true;  // false with --format json: standard output stays JSON lines
  std::optional<std::string> step_summary;  // GITHUB_STEP_SUMMARY
};

class GithubReporter final : public Reporter {
 public:
  // OUT: the console's standard output.
  GithubReporter(std::ostream& out, GithubOptions options, std::string program);

  void run_started(std::size_t test_count, const std::vector<RunFact>& facts) override;
  void entry_finished(const EntryResult& result) override;
  // The annotations on standard output, then the summary. Throws ReportWriteError when either
  // cannot be written.
  void run_finished(const Summary& summary) override;
  // The summary only, saying why the run ended.
  void run_interrupted(std::string_view reason, const RunTally& tally) override;

  // The Markdown summary of what was heard, headed by VERDICT ("ok", "FAILED",
  // "interrupted by SIGTERM"), at most kStepSummaryBytes.
  std::string step_summary(std::string_view verdict, const Summary& summary) const;

 private:
  struct Row {
    const Entry* entry;
    std::size_t round;
    Verdict verdict;
    double seconds;
    std::string first_lines;  // a failure's, bounded
    std::vector<std::string> attached;
  };

  // The entry's name, and its round after the first.
  static std::string row_name(const Row& row);
  void append_summary(std::string_view verdict, const Summary& summary) const;

  std::ostream& out_;
  GithubOptions options_;
  std::string program_;
  std::vector<RunFact> facts_{};
  std::vector<Row> rows_{};
  std::string annotations_{};
};

}  // namespace runner
