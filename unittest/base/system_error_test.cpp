// A failed call's error names the call and what it was given, with the C library's text for
// its errno, on both platforms.
#include "base/system_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace {

TEST(SystemError, NamesTheCallAndWhatItWasGiven) {
  const auto message = [](auto thrower) {
    try {
      thrower();
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
      return std::string(error.what());
    }
    return std::string("nothing thrown");
  };
  EXPECT_EQ(message([] { base::throw_system_error(ENOENT, "posix_spawn"); }),
            "posix_spawn: No such file or directory");
  EXPECT_EQ(message([] {
              errno = ENOENT;
              base::throw_errno("open", "/no/such/file");
            }),
            "open /no/such/file: No such file or directory");
}

}  // namespace
