// Clock reading and RFC 3339 formatting.
#include "vrel/time_text.h"

#include <fmt/format.h>

#include <cerrno>
#include <system_error>

namespace vrel {

timespec wall_clock_now() {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
    throw std::system_error(errno, std::generic_category(), "clock_gettime");
  }
  return now;
}

std::string rfc3339_utc_millis(const timespec& instant) {
  std::tm utc{};
  if (::gmtime_r(&instant.tv_sec, &utc) == nullptr) {
    throw std::system_error(EOVERFLOW, std::generic_category(), "gmtime_r");
  }
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", utc.tm_year + 1900,
                     utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                     instant.tv_nsec / 1'000'000);
}

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace vrel
