// Windows: file times as POSIX instants, and the clock tick the listener allows a fresh
// drop's time to trail its own start by.
#include "vrel/time_text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "test_files.h"
#include "unittest/support/case_name.h"
#include "vrel/drop_file.h"
#include "vrel/file_time.h"

namespace vrel_windows_test {
namespace {

struct FileTimeCase {
  const char* name;
  std::uint64_t intervals;  // a FILETIME's 100 ns intervals since 1601
  const char* text;         // the instant as RFC 3339
  long nanoseconds;
};
void PrintTo(const FileTimeCase& row, std::ostream* out) {
  *out << row.name;
}

class FileTime : public testing::TestWithParam<FileTimeCase> {};

TEST_P(FileTime, BecomesThePosixInstant) {
  const timespec instant = vrel::instant_of_file_time(GetParam().intervals);
  EXPECT_EQ(vrel::rfc3339_utc_millis(instant), GetParam().text);
  EXPECT_EQ(instant.tv_nsec, GetParam().nanoseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Vrel, FileTime,
    testing::Values(  // The POSIX epoch is 0.
        FileTimeCase{"posix_epoch", 116'444'736'000'000'000, "1970-01-01T00:00:00.000Z", 0},
        // The last interval counts 100 ns; milliseconds are truncated, not rounded.
        FileTimeCase{"sub_millisecond", 134'116'992'009'999'999, "2026-01-01T00:00:00.999Z",
                     999'999'900},
        // Before 1970: the second is floored, so the fraction stays positive.
        FileTimeCase{"before_1970", 116'444'735'999'999'999, "1969-12-31T23:59:59.999Z",
                     999'999'900},
        // FILETIME's own epoch.
        FileTimeCase{"windows_epoch", 0, "1601-01-01T00:00:00.000Z", 0}),
    test_support::CaseName());

timespec minus(timespec instant, const timespec& amount) {
  instant.tv_sec -= amount.tv_sec;
  instant.tv_nsec -= amount.tv_nsec;
  if (instant.tv_nsec < 0) {
    instant.tv_nsec += 1'000'000'000;
    --instant.tv_sec;
  }
  return instant;
}

// A file written just after a reading of the precise clock carries a time that trails it
// by no more than the tick: what lets the listener take a signoff written after its
// start for a fresh one. Under Wine file times come from Linux, whose lag here is far
// below any tick, so only the tick's range can fail there; on NTFS the loop can too.
TEST(FileClockTick, BoundsHowFarAFileTimeTrailsTheClock) {
  const timespec tick = vrel::file_clock_tick();
  // A clock interrupt period lies between half a millisecond and 15.625 ms (Windows's
  // default); it is reported in 100 ns units.
  EXPECT_EQ(tick.tv_sec, 0);
  EXPECT_GE(tick.tv_nsec, 500'000);
  EXPECT_LE(tick.tv_nsec, 15'625'000);
  const ScratchDirectory scratch(kScratchPrefix);
  const auto file = scratch.path() / "A-signoff.md";
  for (int round = 0; round < 50; ++round) {
    const timespec before = vrel::wall_clock_now();
    write_bytes(file, std::to_string(round));
    const auto identity = vrel::entry_identity(file);
    ASSERT_TRUE(identity.has_value());
    EXPECT_FALSE(vrel::earlier(identity->modified, minus(before, tick)))
        << "round " << round << ": " << vrel::rfc3339_utc_millis(identity->modified) << " trails "
        << vrel::rfc3339_utc_millis(before) << " by more than " << tick.tv_nsec << " ns";
    Sleep(1);
  }
}

}  // namespace
}  // namespace vrel_windows_test
