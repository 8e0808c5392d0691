// The human-readable console report, one line per entry (or one character, terse).
#pragma once

#include <ostream>
#include <string>

#include "runner/reporter.h"

namespace runner {

class PrettyReporter : public Reporter {
 public:
  PrettyReporter(std::ostream& out, bool terse, bool color, std::size_t rounds)
      : out_(out), terse_(terse), color_(color), rounds_(rounds) {}

  void run_started(std::size_t test_count) override;
  void round_started(std::size_t round) override;
  void entry_finished(const EntryResult& outcome) override;
  void round_finished() override;
  void run_finished(const Summary& summary, const std::vector<EntryResult>& outcomes) override;

 private:
  void write(std::string_view text);
  std::string paint(std::string_view word, Verdict verdict) const;
  std::string verdict_text(const EntryResult& outcome) const;
  std::string label(const EntryResult& outcome) const;
  std::string failures_section(const std::vector<EntryResult>& outcomes) const;

  std::ostream& out_;
  bool terse_;
  bool color_;
  std::size_t rounds_;
  bool line_open_ = false;  // terse: characters written since the last newline
};

}  // namespace runner
