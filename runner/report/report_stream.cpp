/*
 * Fans each run event out to the console listeners and then to the others through deliver(), which
 * holds events_mutex_ across both groups and turns a console write error into a recorded failure.
 * Starts and ends of entries are also counted in the tally before they are delivered. Lines
 * outside entries bypass deliver() and take a lock of their own. An interrupt bypasses it too:
 * interrupted() tells the listeners directly and lets no exception out.
 */
#include "runner/report/report_stream.h"

#include <utility>

namespace runner {

namespace {

std::vector<std::unique_ptr<Reporter>> one_listener(std::unique_ptr<Reporter> listener) {
  // Filled by push_back because an initializer list would have to copy the unique_ptr, which
  // cannot be copied.
  std::vector<std::unique_ptr<Reporter>> listeners;
  listeners.push_back(std::move(listener));
  return listeners;
}

}  // namespace

ReportStream::ReportStream(std::unique_ptr<Reporter> console,
                           std::vector<std::unique_ptr<Reporter>> others,
                           LostHandler on_console_lost, std::function<bool()> console_ready)
    : ReportStream(one_listener(std::move(console)), std::move(others), std::move(on_console_lost),
                   std::move(console_ready)) {}

ReportStream::ReportStream(std::vector<std::unique_ptr<Reporter>> console,
                           std::vector<std::unique_ptr<Reporter>> others,
                           LostHandler on_console_lost, std::function<bool()> console_ready)
    : console_(std::move(console)),
      others_(std::move(others)),
      on_console_lost_(std::move(on_console_lost)),
      console_ready_(std::move(console_ready)) {
  // Each listener keeps the address of run_notes_, not a copy, so notes added later are visible to
  // it.
  for (const std::unique_ptr<Reporter>& listener : console_)
    listener->hear_run_notes_from(run_notes_);
  for (const std::unique_ptr<Reporter>& listener : others_)
    listener->hear_run_notes_from(run_notes_);
}

template <typename ToConsole, typename ToOthers>
void ReportStream::deliver(const ToConsole& to_console, const ToOthers& to_others) {
  // Set only by the event that breaks the console, so the handler below runs at most once,
  // although console_failure_ stays set for good.
  std::optional<std::string> lost;
  {
    const std::lock_guard lock(events_mutex_);
    if (!console_failure_) {
      try {
        // A throw also skips the console listeners after the failing one, for this event and all
        // later ones.
        for (const std::unique_ptr<Reporter>& listener : console_) to_console(*listener);
      } catch (const ReportWriteError& error) {
        console_failure_ = error.what();
        lost = console_failure_;
      }
    }
    if (!others_.empty()) {
      const leftovers::InterruptHoldoff holdoff;
      for (const std::unique_ptr<Reporter>& listener : others_) to_others(*listener);
    }
  }
  // Runs after the lock is released and the others have heard the event: a handler that calls
  // console_failure() takes events_mutex_ again.
  if (lost && on_console_lost_) on_console_lost_(*lost);
}

void ReportStream::listing(const std::vector<SelectedEntry>& entries) {
  deliver([&](Reporter& r) { r.listing(entries); });
}

void ReportStream::run_started(std::size_t test_count, const std::vector<RunFact>& facts) {
  {
    const std::lock_guard lock(tally_mutex_);
    // A fresh tally also restarts its clock, so seconds() measures from here and not from the
    // stream's construction.
    tally_ = RunTally{};
  }
  deliver([&](Reporter& r) { r.run_started(test_count, facts); });
}

void ReportStream::round_started(std::size_t round) {
  deliver([&](Reporter& r) { r.round_started(round); });
}

void ReportStream::entry_started(const Entry& entry, std::size_t round) {
  {
    const std::lock_guard lock(tally_mutex_);
    // Counted before delivery, so an interrupt during a slow write already includes this entry:
    // three started and one finished ok gives 1 passed, 2 in flight.
    tally_.started();
  }
  deliver([&](Reporter& r) { r.entry_started(entry, round); });
}

void ReportStream::entry_running_long(const Entry& entry, double seconds) {
  deliver([&](Reporter& r) { r.entry_running_long(entry, seconds); });
}

void ReportStream::entry_finished(const EntryResult& result) {
  {
    const std::lock_guard lock(tally_mutex_);
    tally_.finished(result.verdict);
  }
  deliver([&](Reporter& r) { r.entry_finished(result); });
}

void ReportStream::round_finished() {
  deliver([](Reporter& r) { r.round_finished(); });
}

void ReportStream::run_finished(const Summary& summary) {
  const RunTally counted = tally();
  // Called with the events' lock held, after the console had its turn.
  deliver([&](Reporter& r) { r.run_finished(summary); },
          [&](Reporter& r) {
            // Read directly, since console_failure() would lock events_mutex_ a second time on
            // this thread. If the console fails while writing this very summary, the failure is
            // already set here and the others hear run_interrupted.
            if (console_failure_) {
              r.run_interrupted(*console_failure_, counted);
            } else {
              r.run_finished(summary);
            }
          });
}

void ReportStream::run_interrupted(std::string_view reason, const RunTally& /*tally*/) {
  const RunTally counted = tally();
  deliver([&](Reporter& r) { r.run_interrupted(reason, counted); });
}

void ReportStream::outside_entry(std::string_view line) {
  // Separate from events_mutex_, so a line need not wait for an event that is blocked on the
  // console.
  const std::lock_guard lock(lines_mutex_);
  for (const std::unique_ptr<Reporter>& listener : console_) listener->outside_entry(line);
  for (const std::unique_ptr<Reporter>& listener : others_) listener->outside_entry(line);
}

void ReportStream::run_note(std::string_view line) {
  run_notes_.add(line);
  outside_entry(line);
}

leftovers::InterruptCleanup ReportStream::interrupt_cleanup() {
  // The cleanup captures this stream by pointer, so it must be gone before the stream is.
  return leftovers::InterruptCleanup([this](std::string_view reason) { interrupted(reason); });
}

// The interrupt phase holds the holdoff for good, so the others are between events; the events'
// lock is only tried, as deliver() takes the holdoff inside it. The
// reporting thread may hold the events' lock, blocked on the console, or the console's reader
// may have stopped: then the console is left alone.
void ReportStream::interrupted(std::string_view reason) noexcept {
  std::unique_lock lock(events_mutex_, std::try_to_lock);
  const RunTally counted = tally();
  // The order matters: console_failure_ is read only once the lock is held, and console_ready_ is
  // asked only if the console could still be told.
  if (lock.owns_lock() && !console_failure_ && (!console_ready_ || console_ready_())) {
    try {
      for (const std::unique_ptr<Reporter>& listener : console_)
        listener->run_interrupted(reason, counted);
    } catch (...) {
      // The console's side failed as one: the others are told all the same.
    }
  }
  // Reached with or without the lock, so a busy console never costs the others their last event.
  for (const std::unique_ptr<Reporter>& listener : others_) {
    try {
      listener->run_interrupted(reason, counted);
    } catch (...) {
      // The process is ending: the next listener is told all the same.
    }
  }
}

RunTally ReportStream::tally() const {
  const std::lock_guard lock(tally_mutex_);
  return tally_;
}

std::optional<std::string> ReportStream::console_failure() const {
  const std::lock_guard lock(events_mutex_);
  return console_failure_;
}

}  // namespace runner
