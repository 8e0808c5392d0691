// Windows: the system time, its tick and the C runtime's calendar.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "vrel/file_time.h"
#include "vrel/time_text.h"

namespace vrel {
timespec wall_clock_now() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return instant_of_file_time(file_time_intervals(now.dwHighDateTime, now.dwLowDateTime));
}

// NTFS stamps files with the system time of the last clock interrupt, not the precise
// time, so a file's time can trail the precise clock by one interrupt period.
timespec file_clock_tick() {
  DWORD adjustment = 0;
  DWORD increment = 0;  // the interrupt period, in 100 ns
  BOOL disabled = FALSE;
  if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled)) return {};
  timespec tick{};
  tick.tv_sec = static_cast<std::time_t>(increment / kFileTimeIntervalsPerSecond);
  tick.tv_nsec = static_cast<long>(increment % kFileTimeIntervalsPerSecond * 100);
  return tick;
}

std::tm utc_calendar(std::time_t seconds) {
  std::tm utc{};
  const errno_t error = gmtime_s(&utc, &seconds);
  if (error != 0) throw std::system_error(error, std::generic_category(), "gmtime_s");
  return utc;
}

}  // namespace vrel
