#include "testing/tmux.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace testing_support {
namespace {

TEST(TmuxSession, TypesIntoAPaneAndReadsTheScreen) {
  TempDir dir;
  TmuxSession tmux("cat", dir.path(), 80, 25);
  // A semicolon is text like any other, not the end of a tmux command.
  tmux.TypeText("hallo; du");
  ASSERT_TRUE(tmux.WaitFor("hallo; du"));
  tmux.SendKey("C-d");
  tmux.SendKey("C-d");
  EXPECT_EQ(tmux.WaitExit(0), 0);
}

}  // namespace
}  // namespace testing_support
