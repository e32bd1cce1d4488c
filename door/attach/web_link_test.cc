// The web console's link file as a paging door finds it: only while the
// web console holds its lock, only when it is the door user's own and
// private, and never a line that is no link.
#include "door/attach/web_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace kit {
namespace {

using testing_support::TempDir;
using testing_support::WriteFileBytes;

const std::string kUrl = "http://127.0.0.1:8023/?token=" + std::string(64, 'a');

TEST(WebLink, TheDoorFindsTheLinkOnlyWhileTheWebConsoleRuns) {
  TempDir dir;
  EXPECT_EQ(WebConsoleLink(dir.path(), 3), "");
  std::string error;
  platform::UniqueFd held = PublishWebLink(dir.path(), kUrl, &error);
  ASSERT_TRUE(held.valid()) << error;
  EXPECT_EQ(WebConsoleLink(dir.path(), 3), kUrl + "&node=3");
  struct stat st;
  ASSERT_EQ(::stat(WebLinkPath(dir.path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second web console for the same directory is told so.
  EXPECT_FALSE(PublishWebLink(dir.path(), kUrl, &error).valid());
  EXPECT_NE(error.find("another web console runs"), std::string::npos) << error;
  // Ended without removing the file (killed): the lock went with it.
  held.reset();
  EXPECT_EQ(WebConsoleLink(dir.path(), 3), "");
}

TEST(WebLink, AFileThatIsNotAPrivateLinkGivesNone) {
  struct Case {
    const char* what;
    std::string line;
    mode_t mode;
  };
  const Case cases[] = {
      {"open to others", kUrl + "\n", 0644},
      {"no token", "http://127.0.0.1:8023/\n", 0600},
      {"a control byte", "http://127.0.0.1:8023/?token=\x1b[2J\n", 0600},
      {"no line end", kUrl, 0600},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string error;
    const platform::UniqueFd held = PublishWebLink(dir.path(), "http://x/?token=b", &error);
    ASSERT_TRUE(held.valid()) << error;
    WriteFileBytes(WebLinkPath(dir.path()), c.line);
    ::chmod(WebLinkPath(dir.path()).c_str(), c.mode);
    EXPECT_EQ(WebConsoleLink(dir.path(), 1), "") << c.what;
  }
}

}  // namespace
}  // namespace kit
