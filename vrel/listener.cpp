// The listener loop: an optional first look, then a look every pulse until the deadline.
#include "vrel/listener.h"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <thread>

#include "vrel/drop_file.h"
#include "vrel/event_markup.h"
#include "vrel/path_text.h"
#include "vrel/spool.h"
#include "vrel/time_text.h"

namespace vrel {
namespace {

enum class Phase {
  setup,      // the first look with --setup: everything waiting counts
  listening,  // later looks: only entries that changed since the last look count
};

// File times come from a coarse clock, which can trail the fine clock by one tick; a drop
// that changed during listening is judged with that much leeway.
timespec minus_coarse_tick(timespec instant) {
  const timespec tick = file_clock_tick();
  instant.tv_sec -= tick.tv_sec;
  instant.tv_nsec -= tick.tv_nsec;
  if (instant.tv_nsec < 0) {
    instant.tv_nsec += 1'000'000'000;
    --instant.tv_sec;
  }
  return instant;
}

class Listener {
 public:
  Listener(const ListenerSettings& settings, std::FILE* log)
      : settings_(settings),
        log_(log),
        start_(wall_clock_now()),
        steady_start_(std::chrono::steady_clock::now()),
        spool_(Spool::open(settings.spool)) {}

  int run() {
    if (settings_.setup) {
      if (look(Phase::setup)) return 0;
    } else {
      take_baseline();
    }
    fmt::print(log_, "vrel: listening for drops of {} in {} (timeout {} ms, pulse {} ms)\n",
               settings_.agent, path_text(settings_.work_directory / ".claude"),
               settings_.timeout.count(), settings_.pulse_interval.count());
    const auto deadline = steady_start_ + settings_.timeout;
    for (auto now = std::chrono::steady_clock::now(); now < deadline;
         now = std::chrono::steady_clock::now()) {
      std::this_thread::sleep_for(
          std::min<std::chrono::steady_clock::duration>(settings_.pulse_interval, deadline - now));
      if (look(Phase::listening)) return 0;
    }
    fmt::print(log_, "vrel: no drop for {} within {} ms; listener ends\n", settings_.agent,
               settings_.timeout.count());
    return 0;
  }

 private:
  std::filesystem::path path_of(DropKind kind) const {
    return drop_path(settings_.work_directory, settings_.agent, kind);
  }

  std::optional<EntryIdentity>& seen(DropKind kind) {
    return seen_[static_cast<std::size_t>(kind)];
  }

  // Without --setup, what is there at start is only noted, so that just later changes count.
  void take_baseline() {
    for (const DropKind kind : kDropKinds) seen(kind) = entry_identity(path_of(kind));
  }

  // Handles every drop that counts in this phase; true when one ended the listener. All
  // kinds are handled before ending, so a commune and a signoff dropped together are
  // both recorded.
  bool look(Phase phase) {
    bool ended = false;
    for (const DropKind kind : kDropKinds) {
      const auto path = path_of(kind);
      if (phase == Phase::listening && entry_identity(path) == seen(kind)) continue;
      const DropProbe probe = read_drop(path);
      seen(kind) = probe.identity;
      if (probe.state == DropProbe::State::skipped) {
        fmt::print(log_, "vrel: warning: skipping drop {}: {}\n", path_text(path),
                   probe.skip_reason);
      } else if (probe.state == DropProbe::State::read) {
        ended = handle(kind, path, probe, phase) || ended;
      }
    }
    return ended;
  }

  bool handle(DropKind kind, const std::filesystem::path& path, const DropProbe& probe,
              Phase phase) {
    const timespec modified = probe.identity->modified;
    if (kind == DropKind::signoff) {
      const timespec after = phase == Phase::setup ? start_ : minus_coarse_tick(start_);
      if (!earlier(after, modified)) {
        report_stale_signoff(path, phase);
        return false;
      }
    }
    const auto id = spool_.record(file_drop_event_body({.kind = kind,
                                                        .agent = settings_.agent,
                                                        .file = path,
                                                        .modified = rfc3339_utc_millis(modified),
                                                        .raw_text = probe.text}));
    if (kind == DropKind::commune) {
      fmt::print(log_, "vrel: commune dropped by {}: event {} in {}\n", settings_.agent, id,
                 path_text(spool_.path()));
    } else {
      fmt::print(log_, "vrel: signoff dropped by {}: event {} in {}; listener torn down\n",
                 settings_.agent, id, path_text(spool_.path()));
    }
    return true;
  }

  void report_stale_signoff(const std::filesystem::path& path, Phase phase) {
    if (phase == Phase::setup) {
      fmt::print(log_, "INIT-STALE-SIGNOFF:{} (drop predates listener start; ignored)\n",
                 settings_.agent);
    } else {
      fmt::print(log_, "vrel: ignoring signoff drop {}: modified before the listener started\n",
                 path_text(path));
    }
  }

  const ListenerSettings& settings_;
  std::FILE* log_;
  timespec start_;  // noted before anything is read: what "fresh" is measured against
  std::chrono::steady_clock::time_point steady_start_;  // what the timeout is measured from
  Spool spool_;
  std::array<std::optional<EntryIdentity>, kDropKinds.size()> seen_{};  // per kind, last look
};

}  // namespace

int run_listener(const ListenerSettings& settings, std::FILE* log) {
  return Listener(settings, log).run();
}

}  // namespace vrel
