#include "runner/report_outside_entry.h"

#include <iostream>
#include <mutex>

#include "runner/report_stream.h"
#include "runner/report_text.h"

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

// Where lines go when no run is live: every console format writes them alike.
Reporter& reporter_without_a_run() {
  static TextReport reporter({std::cout, std::cerr}, ReportStyle{});
  return reporter;
}

}  // namespace

void report_outside_entry(std::string_view line) noexcept {
  try {
    Route& r = route();
    const std::lock_guard lock(r.mutex);
    (r.live != nullptr ? *r.live : reporter_without_a_run()).outside_entry(line);
  } catch (...) {
    // A lock that failed: nowhere is left to say so.
  }
}

void report_run_note(std::string_view line) noexcept {
  try {
    Route& r = route();
    const std::lock_guard lock(r.mutex);
    if (r.live == nullptr) {
      reporter_without_a_run().outside_entry(line);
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
