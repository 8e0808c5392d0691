// The one stream of a run's report events, fed to all its listeners at once: the console's
// reporter first, then the others (the JUnit listener), each event to each in that order.
// Safe from any thread: the run's events reach the listeners one at a time, and so do the
// lines outside entries, which may come beside them. The console's report is guarded: the
// first ReportWriteError it throws is recorded, the console hears nothing more but lines
// outside entries, and the other listeners end with run_interrupted instead of run_finished
// (a run without its console report is incomplete, so the JUnit file goes with it).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runner/reporter.h"

namespace runner {

class ReportStream final : public Reporter {
 public:
  // Called once with the reason when the console's report fails, with no lock of the stream
  // held: run_main's ends the process, and the exit cleanups on its way report lines here.
  using LostHandler = std::function<void(std::string_view reason)>;

  ReportStream(std::unique_ptr<Reporter> console, std::vector<std::unique_ptr<Reporter>> others,
               LostHandler on_console_lost);

  void listing(const std::vector<SelectedEntry>& entries) override;
  void run_started(std::size_t test_count, const std::vector<RunFact>& facts) override;
  void round_started(std::size_t round) override;
  void entry_started(const Entry& entry, std::size_t round) override;
  void entry_finished(const EntryResult& result) override;
  void round_finished() override;
  void run_finished(const Summary& summary) override;
  void run_interrupted(std::string_view reason) override;
  void outside_entry(std::string_view line) override;
  void run_note(std::string_view line) override;

  // Why the console's report stopped, if it did.
  std::optional<std::string> console_failure() const;

 private:
  template <typename ToConsole, typename ToOthers>
  void deliver(const ToConsole& to_console, const ToOthers& to_others);
  template <typename Event>
  void deliver(const Event& event) {
    deliver(event, event);
  }

  const std::unique_ptr<Reporter> console_;
  const std::vector<std::unique_ptr<Reporter>> others_;
  const LostHandler on_console_lost_;
  mutable std::mutex events_mutex_;  // one run event at a time
  std::mutex lines_mutex_;           // one line outside entries at a time
  std::optional<std::string> console_failure_;
};

}  // namespace runner
