#include "platform/executable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace platform {
namespace {

// The test program lies in its build folder, whatever the working directory.
TEST(ExecutableDir, IsTheRunningProgramsFolderWithItsSlash) {
  const std::string dir = ExecutableDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_EQ(dir.back(), '/');
  struct stat st;
  EXPECT_EQ(::stat((dir + "platform_tests").c_str(), &st), 0) << dir;
}

}  // namespace
}  // namespace platform
