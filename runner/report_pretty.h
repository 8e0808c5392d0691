// The human-readable console report: one line per entry, then the failures and a summary.
#pragma once

#include <string>

#include "runner/report_text.h"

namespace runner {

class PrettyReporter final : public TextReport {
 public:
  using TextReport::TextReport;

  void entry_finished(const EntryResult& result) override;

 private:
  std::string verdict_text(const EntryResult& result) const;
};

}  // namespace runner
