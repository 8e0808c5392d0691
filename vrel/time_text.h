// Wall-clock instants and their text form.
#pragma once

#include <ctime>
#include <string>

namespace vrel {

// The wall clock now, at full resolution.
timespec wall_clock_now();

// The step of the coarse clock that stamps file times: a file changed just after an
// instant of the fine clock can carry a time up to this much before it. Zero when unknown.
timespec file_clock_tick();

// seconds since the epoch as a UTC calendar date and time; throws std::system_error when
// the year does not fit.
std::tm utc_calendar(std::time_t seconds);

// instant in UTC as RFC 3339 with milliseconds (truncated), e.g. 2026-12-16T02:40:26.123Z.
std::string rfc3339_utc_millis(const timespec& instant);

// Comparison of instants (a before b).
bool earlier(const timespec& a, const timespec& b);

}  // namespace vrel
