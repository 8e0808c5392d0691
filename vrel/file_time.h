// Windows: file times (FILETIME's 100 ns intervals since 1601-01-01 UTC) as POSIX instants.
#pragma once

#include <cstdint>
#include <ctime>

namespace vrel {

inline constexpr std::int64_t kFileTimeIntervalsPerSecond = 10'000'000;  // of 100 ns

timespec instant_of_file_time(std::uint64_t intervals);
// The FILETIME's two halves joined.
std::uint64_t file_time_intervals(unsigned long high, unsigned long low);

}  // namespace vrel
