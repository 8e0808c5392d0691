// The one stream of a run's report events, the only route to any report: fed to all its
// listeners at once, the console's reporter first, then the others (the JUnit listener),
// each event to each in that order. Safe from any thread: the run's events reach the
// listeners one at a time, and so do the lines outside entries, which may come beside them.
// The run's own notes are collected here once, for every listener (RunNotes). The others
// hear each event under an InterruptHoldoff, so that an interrupt finds them between
// events. The console's report is guarded: the first ReportWriteError it throws is
// recorded, the console hears nothing more but lines outside entries, and the other
// listeners end with run_interrupted instead of run_finished (a run without its console
// report is incomplete, so the JUnit file goes with it).
// The console's side is its reporter and the listeners that write beside it (GitHub's),
// guarded as one. The run's one tally is kept here too, and passed with run_interrupted.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/lock_order.h"
#include "leftovers/cleanups.h"
#include "runner/report/reporter.h"
#include "runner/run_notes.h"

namespace runner {

class ReportStream final : public Reporter {
 public:
  // Called once with the reason when the console's report fails, with no lock of the stream
  // held: run_main's ends the process, and the exit cleanups on its way report lines here.
  using LostHandler = std::function<void(std::string_view reason)>;

  // CONSOLE_READY, asked inside an interrupt: whether the console takes its last line now
  // (run.h's Console::out_ready). Empty: it always does.
  ReportStream(std::unique_ptr<Reporter> console, std::vector<std::unique_ptr<Reporter>> others,
               LostHandler on_console_lost, std::function<bool()> console_ready = {});
  // CONSOLE: the console's reporter, then the listeners that write beside it (its standard
  // output): they are guarded as one, and none hears an event under an InterruptHoldoff.
  ReportStream(std::vector<std::unique_ptr<Reporter>> console,
               std::vector<std::unique_ptr<Reporter>> others, LostHandler on_console_lost,
               std::function<bool()> console_ready = {});

  void listing(const std::vector<SelectedEntry>& entries) override;
  void run_started(std::size_t test_count, const std::vector<RunFact>& facts) override;
  void round_started(std::size_t round) override;
  void entry_started(const Entry& entry, std::size_t round) override;
  void entry_finished(const EntryResult& result) override;
  void entry_running_long(const Entry& entry, double seconds) override;
  void round_finished() override;
  void run_finished(const Summary& summary) override;
  // The listeners hear the stream's own tally, not TALLY.
  void run_interrupted(std::string_view reason, const RunTally& tally) override;
  void outside_entry(std::string_view line) override;
  // A line of the run's own that its report keeps too: outside_entry, and a run note.
  void run_note(std::string_view line);

  // While the returned cleanup lives, an interrupt (leftovers/cleanups.h) ends the run's
  // report: run_interrupted with the interrupt's reason, inside the interrupt phase, after
  // the newer cleanups (products, homes). It takes no lock that a console write blocked on a
  // full pipe could hold: the console hears it only if no event is under way and it takes a
  // line now.
  leftovers::InterruptCleanup interrupt_cleanup();

  // Why the console's report stopped, if it did.
  std::optional<std::string> console_failure() const;

 private:
  template <typename ToConsole, typename ToOthers>
  void deliver(const ToConsole& to_console, const ToOthers& to_others);
  template <typename Event>
  void deliver(const Event& event) {
    deliver(event, event);
  }

  void interrupted(std::string_view reason) noexcept;
  RunTally tally() const;

  RunNotes run_notes_;  // before the listeners, which read it as long as they live
  const std::vector<std::unique_ptr<Reporter>> console_;
  const std::vector<std::unique_ptr<Reporter>> others_;
  const LostHandler on_console_lost_;
  const std::function<bool()> console_ready_;
  // One run event at a time.
  mutable base::OrderedMutex<std::mutex, base::LockLevel::report_events> events_mutex_;
  std::mutex lines_mutex_;  // one line outside entries at a time
  std::optional<std::string> console_failure_;
  mutable std::mutex tally_mutex_;  // taken alone, only to count or to copy
  RunTally tally_{};
};

}  // namespace runner
