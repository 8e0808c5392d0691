#include "runner/report/report_outside_entry.h"

#include <iostream>
#include <mutex>

#include "runner/report/report_stream.h"
#include "runner/report/reporter.h"

namespace runner {
namespace {

struct Route {
  std::mutex mutex;  // held while a line is delivered, so its listener stays
  ReportStream* live = nullptr;
};

Route& route() {
  static Route instance;
  return instance;
}

// Where lines go when no run is live: standard error, as every console format writes them.
void write_without_a_run(std::string_view line) noexcept {
  write_error_line(std::cerr, line);
}

}  // namespace

void report_outside_entry(std::string_view line) noexcept {
  try {
    Route& r = route();
    const std::lock_guard lock(r.mutex);
    if (r.live != nullptr) {
      r.live->outside_entry(line);
    } else {
      write_without_a_run(line);
    }
  } catch (...) {
    // A lock that failed: nowhere is left to say so.
  }
}

void report_run_note(std::string_view line) noexcept {
  try {
    Route& r = route();
    const std::lock_guard lock(r.mutex);
    if (r.live == nullptr) {
      write_without_a_run(line);
    } else {
      r.live->run_note(line);
    }
  } catch (...) {
    // A lock that failed: nowhere is left to say so.
  }
}

OutsideEntryRoute::OutsideEntryRoute(ReportStream& listener) {
  Route& r = route();
  const std::lock_guard lock(r.mutex);
  outer_ = r.live;
  r.live = &listener;
}

OutsideEntryRoute::~OutsideEntryRoute() {
  Route& r = route();
  const std::lock_guard lock(r.mutex);
  r.live = outer_;
}

}  // namespace runner
