// Wall-clock instants and their text form.
#pragma once

#include <ctime>
#include <string>

namespace vrel {

// The wall clock now, at full resolution.
timespec wall_clock_now();

// instant in UTC as RFC 3339 with milliseconds (truncated), e.g. 2026-12-16T02:40:26.123Z.
std::string rfc3339_utc_millis(const timespec& instant);

// Comparison of instants (a before b).
bool earlier(const timespec& a, const timespec& b);

}  // namespace vrel
