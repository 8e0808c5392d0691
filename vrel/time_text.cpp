// RFC 3339 formatting and the order of instants.
#include "vrel/time_text.h"

#include <fmt/format.h>

namespace vrel {

std::string rfc3339_utc_millis(const timespec& instant) {
  const std::tm utc = utc_calendar(instant.tv_sec);
  // Integer division drops the remainder: 123,999,999 ns prints as .123 and never carries into the
  // seconds.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                     instant.tv_nsec / 1'000'000);
}

// Strict order: equal instants give false both ways. Nanoseconds count only when the seconds
// match.
bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace vrel
