// Windows: the system time, its tick, and the calendar.
#include <windows.h>

#include <cerrno>
#include <chrono>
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

// By the standard calendar rather than gmtime_s, which refuses times before 1970 (a drop
// can carry any time); years beyond the calendar's are refused, as gmtime_r refuses them.
std::tm utc_calendar(std::time_t seconds) {
  using namespace std::chrono;
  constexpr auto kFirst = sys_days{year::min() / January / 1}.time_since_epoch();
  constexpr auto kLast = sys_days{year::max() / December / 31}.time_since_epoch();
  const std::chrono::seconds since_epoch{seconds};
  if (since_epoch < kFirst || since_epoch >= kLast + days{1}) {
    throw std::system_error(EOVERFLOW, std::generic_category(), "utc_calendar");
  }
  const sys_seconds instant{since_epoch};
  const sys_days day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  std::tm utc{};
  utc.tm_year = static_cast<int>(date.year()) - 1900;
  utc.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
  utc.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
  utc.tm_hour = static_cast<int>(time.hours().count());
  utc.tm_min = static_cast<int>(time.minutes().count());
  utc.tm_sec = static_cast<int>(time.seconds().count());
  utc.tm_wday = static_cast<int>(weekday{day}.c_encoding());
  utc.tm_yday = static_cast<int>((day - sys_days{date.year() / January / 1}).count());
  return utc;
}

}  // namespace vrel
