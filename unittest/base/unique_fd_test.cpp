// The descriptor owner (Linux; on Windows the handle owner, windows/) closes what it holds
// exactly once, whichever way it lets go of it.
#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/system_error.h"

namespace {

bool is_open(int fd) {
  return ::fcntl(fd, F_GETFD) != -1;
}

int open_null() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (fd < 0) base::throw_errno("open", "/dev/null");
  return fd;
}

TEST(UniqueFd, ClosesOnDestructionResetAndAssignment) {
  int first = open_null();
  { const base::UniqueFd owner(first); }
  EXPECT_FALSE(is_open(first)) << "destruction";

  first = open_null();
  const int second = open_null();
  base::UniqueFd owner(first);
  owner = base::UniqueFd(second);
  EXPECT_FALSE(is_open(first)) << "assignment closes the old descriptor";
  EXPECT_TRUE(is_open(second));
  owner.reset();
  EXPECT_FALSE(is_open(second)) << "reset";
  EXPECT_FALSE(owner);
}

TEST(UniqueFd, MoveAndReleaseHandOverWithoutClosing) {
  const int fd = open_null();
  base::UniqueFd from(fd);
  base::UniqueFd to(std::move(from));
  EXPECT_FALSE(from);  // the moved-from owner holds nothing, so it closes nothing
  const int released = to.release();
  EXPECT_EQ(released, fd);
  EXPECT_TRUE(is_open(fd));
  ::close(released);
}

TEST(UniqueFd, CloseReportsOnceAndLeavesItEmpty) {
  base::UniqueFd owner(open_null());
  EXPECT_EQ(owner.close(), 0);
  EXPECT_FALSE(owner);
  EXPECT_EQ(owner.close(), 0) << "nothing left to close";

  base::UniqueFd stale(::dup(STDIN_FILENO));
  ::close(stale.get());  // closed behind its back: close must say so
  EXPECT_EQ(stale.close(), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
