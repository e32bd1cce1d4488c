// The web console's token file: made once with mode 0600, kept across
// starts, made anew on request, and refused when others could read it or
// it holds no token.
#include "door/web/web_token.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace web {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

TEST(WebToken, IsMadeOnceAndKeptUntilANewOneIsAskedFor) {
  TempDir dir;
  const std::string path = dir.File("web.token");
  std::string first, again, renewed, error;
  bool made = false;
  ASSERT_TRUE(LoadToken(path, false, &first, &made, &error)) << error;
  EXPECT_TRUE(made);
  EXPECT_EQ(first.size(), kTokenLength);
  EXPECT_EQ(ReadFileBytes(path), first + "\n");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(LoadToken(path, false, &again, &made, &error)) << error;
  EXPECT_FALSE(made);
  EXPECT_EQ(again, first);
  ASSERT_TRUE(LoadToken(path, true, &renewed, &made, &error)) << error;
  EXPECT_TRUE(made);
  EXPECT_NE(renewed, first);
  EXPECT_EQ(ReadFileBytes(path), renewed + "\n");
}

// Each row of the table breaks one rule. The group-readable row holds a well-formed token, so only
// its mode can be the reason for the refusal, and the other rows have mode 0600, so only their
// text can be.
TEST(WebToken, AFileItCannotTrustIsRefusedAndLeftAsItWas) {
  struct Case {
    const char* what;
    std::string bytes;
    mode_t mode;
    const char* says;
  };
  const std::string good(kTokenLength, 'c');
  const Case cases[] = {
      {"readable by the group", good + "\n", 0640, "can be read by others"},
      {"not hex", std::string(kTokenLength, 'z') + "\n", 0600, "holds no token"},
      {"too short", "abc\n", 0600, "holds no token"},
      {"empty", "", 0600, "holds no token"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.File("web.token");
    // The mode is set afterwards with chmod, which the umask does not alter, so 0640 really
    // reaches the file.
    WriteFileBytes(path, c.bytes);
    ::chmod(path.c_str(), c.mode);
    std::string token, error;
    bool made = false;
    // Renew is false here; with true the bad file would be replaced rather than judged.
    EXPECT_FALSE(LoadToken(path, false, &token, &made, &error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(ReadFileBytes(path), c.bytes) << c.what;
  }
  TempDir dir;
  std::string token, error;
  bool made = false;
  // Opening a directory for reading succeeds, so it is the regular-file check that turns it away.
  EXPECT_FALSE(LoadToken(dir.path(), false, &token, &made, &error));  // a directory
  // A missing parent directory gives ENOENT just like a missing file, so LoadToken goes on to make
  // a token and fails only when it creates the temporary file; hence the message about keeping it.
  EXPECT_FALSE(LoadToken(dir.File("none/web.token"), false, &token, &made, &error));
  EXPECT_NE(error.find("cannot be kept"), std::string::npos) << error;
}

// The link key beside the token: kept across starts like it (so that a
// link printed before a restart opens after it), made anew with it.
TEST(WebToken, TheLinkKeyIsKeptAsTheTokenIs) {
  TempDir dir;
  const std::string token_file = dir.File("web.token");
  const std::string path = BesideToken(token_file, "web.key");
  EXPECT_EQ(path, dir.File("web.key"));
  std::string key, again, error;
  bool made = false;
  ASSERT_TRUE(LoadSecret(path, "link key", false, &key, &made, &error)) << error;
  EXPECT_TRUE(made);
  ASSERT_TRUE(LoadSecret(path, "link key", false, &again, &made, &error)) << error;
  EXPECT_FALSE(made);
  EXPECT_EQ(again, key);
  ASSERT_TRUE(LoadSecret(path, "link key", true, &again, &made, &error)) << error;
  EXPECT_NE(again, key);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  WriteFileBytes(path, "no key\n");
  EXPECT_FALSE(LoadSecret(path, "link key", false, &again, &made, &error));
  EXPECT_NE(error.find("the link key file " + path + " holds no link key"), std::string::npos)
      << error;
}

// The files an older web console kept in the console directory move to the
// token's place once, with the pairings in them; what is there already
// stays.
TEST(WebToken, TheConsoleDirectorysOldFilesMoveOnce) {
  TempDir dir;
  const std::string console = dir.File("console"), token_file = dir.File("web.token");
  ASSERT_EQ(::mkdir(console.c_str(), 0700), 0);
  WriteFileBytes(console + "/web.token", "old token\n");
  WriteFileBytes(console + "/web.browsers", "old browsers\n");
  std::string error;
  ASSERT_TRUE(MoveFromConsoleDir(console, token_file, &error)) << error;
  EXPECT_EQ(ReadFileBytes(token_file), "old token\n");
  EXPECT_EQ(ReadFileBytes(dir.File("web.browsers")), "old browsers\n");
  struct stat st;
  EXPECT_NE(::stat((console + "/web.token").c_str(), &st), 0);
  WriteFileBytes(console + "/web.token", "older token\n");
  ASSERT_TRUE(MoveFromConsoleDir(console, token_file, &error)) << error;
  EXPECT_EQ(ReadFileBytes(token_file), "old token\n");
  EXPECT_EQ(ReadFileBytes(console + "/web.token"), "older token\n");
}

// The last two cases differ in length: a matching prefix is not enough, and an empty string equals
// no other.
TEST(WebToken, SecretsCompareWhole) {
  EXPECT_TRUE(SameSecret("abc", "abc"));
  EXPECT_FALSE(SameSecret("abc", "abd"));
  EXPECT_FALSE(SameSecret("abc", "ab"));
  EXPECT_FALSE(SameSecret("", "a"));
}

}  // namespace
}  // namespace web
