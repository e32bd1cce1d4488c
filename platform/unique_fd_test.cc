// The descriptor owner: each number is closed once, when its owner goes or
// is given another, and never after it was moved or released.
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhenItGoesAndNotAfterAMoveOrARelease) {
  int n;
  {
    UniqueFd fd(OpenNull());
    n = fd.get();
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(IsOpen(n));
  }
  EXPECT_FALSE(IsOpen(n));

  UniqueFd moved;
  {
    UniqueFd fd(OpenNull());
    n = fd.get();
    moved = std::move(fd);
    EXPECT_FALSE(fd.valid());  // a moved-from owner holds nothing
  }
  EXPECT_TRUE(IsOpen(n));
  EXPECT_EQ(moved.get(), n);
  UniqueFd constructed(std::move(moved));
  EXPECT_FALSE(moved.valid());
  EXPECT_TRUE(IsOpen(n));

  int released;
  {
    UniqueFd fd(std::move(constructed));
    released = fd.release();
    EXPECT_FALSE(fd.valid());
  }
  EXPECT_EQ(released, n);
  EXPECT_TRUE(IsOpen(n));
  ::close(released);
}

TEST(UniqueFd, ResetClosesTheOldOneAndKeepsTheCallersErrno) {
  UniqueFd fd(OpenNull());
  const int first = fd.get();
  const int second = OpenNull();
  errno = ENOENT;
  fd.reset(second);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(IsOpen(first));
  EXPECT_TRUE(IsOpen(second));
  fd.reset(second);  // the same number again is no close
  EXPECT_TRUE(IsOpen(second));
  UniqueFd other(OpenNull());
  const int third = other.get();
  fd = std::move(other);  // the one held before goes
  EXPECT_FALSE(IsOpen(second));
  EXPECT_TRUE(IsOpen(third));
  fd.reset();
  EXPECT_FALSE(fd.valid());
  EXPECT_FALSE(IsOpen(third));
}

TEST(UniqueFd, CloseSaysWhatTheKernelSaidAndLeavesNothingToCloseAgain) {
  UniqueFd fd(OpenNull());
  const int n = fd.get();
  EXPECT_TRUE(fd.Close());
  EXPECT_FALSE(fd.valid());
  EXPECT_FALSE(IsOpen(n));
  EXPECT_TRUE(fd.Close());  // nothing held: nothing to do

  // A number that is no open descriptor is the kernel's EBADF.
  UniqueFd stale(n);
  errno = 0;
  EXPECT_FALSE(stale.Close());
  EXPECT_EQ(errno, EBADF);
  EXPECT_FALSE(stale.valid());
}

}  // namespace
}  // namespace platform
