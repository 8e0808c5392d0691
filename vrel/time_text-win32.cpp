// Windows: the system time, its tick and the C runtime's calendar.
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "vrel/time_text.h"

namespace vrel {
namespace {

// FILETIME counts 100 ns intervals since 1601-01-01 UTC.
constexpr std::int64_t kIntervalsPerSecond = 10'000'000;
constexpr std::int64_t kEpochIntervals = 116'444'736'000'000'000;  // 1970-01-01

}  // namespace

timespec wall_clock_now() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  const std::int64_t intervals =
      (static_cast<std::int64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime) - kEpochIntervals;
  timespec instant{};
  instant.tv_sec = static_cast<std::time_t>(intervals / kIntervalsPerSecond);
  instant.tv_nsec = static_cast<long>(intervals % kIntervalsPerSecond * 100);
  return instant;
}

// NTFS stamps files with the system time of the last clock interrupt, not the precise
// time, so a file's time can trail the precise clock by one interrupt period.
timespec file_clock_tick() {
  DWORD adjustment = 0;
  DWORD increment = 0;  // the interrupt period, in 100 ns
  BOOL disabled = FALSE;
  if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled)) return {};
  timespec tick{};
  tick.tv_sec = static_cast<std::time_t>(increment / kIntervalsPerSecond);
  tick.tv_nsec = static_cast<long>(increment % kIntervalsPerSecond * 100);
  return tick;
}

std::tm utc_calendar(std::time_t seconds) {
  std::tm utc{};
  const errno_t error = gmtime_s(&utc, &seconds);
  if (error != 0) throw std::system_error(error, std::generic_category(), "gmtime_s");
  return utc;
}

}  // namespace vrel
