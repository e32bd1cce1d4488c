// The web console's link file as a paging door finds it: only while the
// web console holds its lock, only when it is the door user's own and
// private, and never a line that is no link; and the codes the links carry.
#include "door/attach/web_link.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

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

// The console directory removed and made anew while the web console runs:
// the file it holds is no longer in place, and it goes in again, whole and
// private; a file left by a web console that ended is replaced.
TEST(WebLink, TheFileGoesInAgainWhenItsDirectoryIsMadeAnew) {
  TempDir dir;
  const std::string console = dir.File("console");
  ASSERT_EQ(::mkdir(console.c_str(), 0700), 0);
  std::string error;
  {
    platform::UniqueFd ended = PublishWebLink(console, kBase, std::string(64, 'e'), &error);
    ASSERT_TRUE(ended.valid()) << error;
  }
  platform::UniqueFd held = PublishWebLink(console, kBase, kKey, &error);
  ASSERT_TRUE(held.valid()) << "in the place of one that ended: " << error;
  EXPECT_TRUE(WebLinkInPlace(console, held.get()));
  EXPECT_EQ(CodeOf(WebConsoleLink(console, 1)).name, "") << "made with this key";
  std::filesystem::remove_all(console);
  EXPECT_FALSE(WebLinkInPlace(console, held.get()));
  ASSERT_EQ(::mkdir(console.c_str(), 0700), 0);
  EXPECT_FALSE(WebLinkInPlace(console, held.get()));
  EXPECT_EQ(WebConsoleLink(console, 1), "");
  ::umask(0);
  platform::UniqueFd again = PublishWebLink(console, kBase, kKey, &error);
  ::umask(022);
  ASSERT_TRUE(again.valid()) << error;
  EXPECT_TRUE(WebLinkInPlace(console, again.get()));
  EXPECT_TRUE(WebConsoleLink(console, 2).ends_with("&node=2"));
  struct stat st;
  ASSERT_EQ(::stat(WebLinkPath(console).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing of the writing is left beside it.
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(console)) ++files;
  EXPECT_EQ(files, 1u);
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
