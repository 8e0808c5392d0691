// The terse console report (-q): one character per entry, a line per round, then the
// failures and a summary as the pretty report has them.
#pragma once

#include "runner/report_text.h"

namespace runner {

class TerseReporter final : public TextReport {
 public:
  using TextReport::TextReport;

  void entry_finished(const EntryResult& result) override;
  void round_finished() override;

 private:
  bool line_open_ = false;  // characters written since the last newline
};

}  // namespace runner
