// The POSIX clocks and calendar.
#include <cerrno>
#include <system_error>

#include "vrel/time_text.h"

namespace vrel {

timespec wall_clock_now() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
    throw std::system_error(errno, std::generic_category(), "clock_gettime");
  }
  return now;
}

// File times come from the kernel's coarse clock, which can trail the fine one by a tick.
timespec file_clock_tick() {
  timespec tick{};
  if (::clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0) return {};
  return tick;
}

std::tm utc_calendar(std::time_t seconds) {
  std::tm utc{};
  if (::gmtime_r(&seconds, &utc) == nullptr) {
    throw std::system_error(EOVERFLOW, std::generic_category(), "gmtime_r");
  }
  return utc;
}

}  // namespace vrel
