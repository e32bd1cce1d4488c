// The web console's link file as a paging door finds it: only while the
// web console holds its lock, only when it is the door user's own and
// private, and never a line that is no link; and the codes the links carry.
#include "door/attach/web_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "testing/temp_dir.h"

namespace kit {
namespace {

using testing_support::TempDir;
using testing_support::WriteFileBytes;

const std::string kBase = "http://127.0.0.1:8023/";
const std::string kKey(64, 'a');

// The code of a link the door made, checked with the key.
LinkCode CodeOf(const std::string& link) {
  const size_t at = link.find("?code=") + 6;
  LinkCode code;
  EXPECT_TRUE(ReadLinkCode(kKey, link.substr(at, link.find('&') - at), &code)) << link;
  return code;
}

TEST(WebLink, TheDoorMakesAFreshCodeOnlyWhileTheWebConsoleRuns) {
  TempDir dir;
  EXPECT_EQ(WebConsoleLink(dir.path(), 3), "");
  std::string error;
  platform::UniqueFd held = PublishWebLink(dir.path(), kBase, kKey, &error);
  ASSERT_TRUE(held.valid()) << error;
  const std::string first = WebConsoleLink(dir.path(), 3), second = WebConsoleLink(dir.path(), 3);
  EXPECT_TRUE(first.starts_with(kBase + "?code=")) << first;
  EXPECT_TRUE(first.ends_with("&node=3")) << first;
  // Each alert its own code, each valid for a few minutes from now.
  EXPECT_NE(CodeOf(first).nonce, CodeOf(second).nonce);
  const int64_t now = ::time(nullptr);
  EXPECT_GE(CodeOf(first).expires, now + kLinkCodeSeconds - 5);
  EXPECT_LE(CodeOf(first).expires, now + kLinkCodeSeconds);
  EXPECT_EQ(CodeOf(first).name, "");
  struct stat st;
  ASSERT_EQ(::stat(WebLinkPath(dir.path()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A second web console for the same directory is told so.
  EXPECT_FALSE(PublishWebLink(dir.path(), kBase, kKey, &error).valid());
  EXPECT_NE(error.find("another web console runs"), std::string::npos) << error;
  // Ended without removing the file (killed): the lock went with it.
  held.reset();
  EXPECT_EQ(WebConsoleLink(dir.path(), 3), "");
}

TEST(WebLink, AFileThatIsNotAPrivateLinkGivesNone) {
  struct Case {
    const char* what;
    std::string text;
    mode_t mode;
  };
  const Case cases[] = {
      {"open to others", kBase + "\n" + kKey + "\n", 0644},
      {"no key", kBase + "\n", 0600},
      {"a short key", kBase + "\n" + std::string(63, 'a') + "\n", 0600},
      {"a control byte", "http://127.0.0.1:8023/\x1b[2J/\n" + kKey + "\n", 0600},
      {"no line end", kBase + "\n" + kKey, 0600},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string error;
    const platform::UniqueFd held = PublishWebLink(dir.path(), kBase, kKey, &error);
    ASSERT_TRUE(held.valid()) << error;
    WriteFileBytes(WebLinkPath(dir.path()), c.text);
    ::chmod(WebLinkPath(dir.path()).c_str(), c.mode);
    EXPECT_EQ(WebConsoleLink(dir.path(), 1), "") << c.what;
  }
}

TEST(LinkCode, OnlyTheKeysOwnCodeReadsBack) {
  const std::string code = MakeLinkCode(kKey, 1000, "phone");
  LinkCode read;
  ASSERT_TRUE(ReadLinkCode(kKey, code, &read)) << code;
  EXPECT_EQ(read.expires, 1000 + kLinkCodeSeconds);
  EXPECT_EQ(read.name, "phone");
  // Any change to what the MAC covers, or another key, and it is no code.
  std::string longer = code;
  longer[0] = '9';
  std::string renamed = code;
  renamed.replace(code.find("phone"), 5, "tablet");
  const std::string cases[] = {longer, renamed, code.substr(0, code.size() - 1),
                               "",     "...",   code + "0"};
  for (const std::string& bad : cases) EXPECT_FALSE(ReadLinkCode(kKey, bad, &read)) << bad;
  EXPECT_FALSE(ReadLinkCode(std::string(64, 'b'), code, &read));
  EXPECT_EQ(MakeLinkCode(kKey, 1000, "").find(".."), 4u);
}

}  // namespace
}  // namespace kit
