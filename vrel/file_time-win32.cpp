// Windows: conversion of file times.
#include "vrel/file_time.h"

namespace vrel {
namespace {

constexpr std::int64_t kEpochIntervals = 116'444'736'000'000'000;  // 1970-01-01

}  // namespace

timespec instant_of_file_time(std::uint64_t intervals) {
  const auto since_epoch = static_cast<std::int64_t>(intervals) - kEpochIntervals;
  // Floor division, so a time before 1970 still has 0 <= tv_nsec < 1 s.
  std::int64_t seconds = since_epoch / kFileTimeIntervalsPerSecond;
  std::int64_t rest = since_epoch % kFileTimeIntervalsPerSecond;
  if (rest < 0) {
    rest += kFileTimeIntervalsPerSecond;
    --seconds;
  }
  timespec instant{};
  instant.tv_sec = static_cast<std::time_t>(seconds);
  instant.tv_nsec = static_cast<long>(rest * 100);
  return instant;
}

std::uint64_t file_time_intervals(unsigned long high, unsigned long low) {
  return static_cast<std::uint64_t>(high) << 32 | low;
}

}  // namespace vrel
