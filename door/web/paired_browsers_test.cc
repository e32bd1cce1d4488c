// The paired browsers' file: a credential opens only while its browser is
// paired under the token it was paired with; the file holds no credential
// and nothing others can read; names are the sysop's or made free ones.
#include "door/web/paired_browsers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace web {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

const std::string kToken(64, 'a');

std::vector<std::string> Names(const std::string& path) {
  std::vector<PairedBrowser> list;
  std::string error;
  EXPECT_TRUE(ListBrowsers(path, &list, &error)) << error;
  std::vector<std::string> names;
  for (const PairedBrowser& b : list) names.push_back(b.name);
  return names;
}

TEST(PairedBrowsers, ACredentialOpensWhilePairedAndOnlyUnderItsToken) {
  TempDir dir;
  const std::string path = BrowsersPath(dir.File("web.token"));
  EXPECT_EQ(path, dir.File("web.browsers"));
  EXPECT_TRUE(Names(path).empty());
  std::string phone, phone_key, other, other_key, desk, desk_key, error;
  ASSERT_TRUE(PairBrowser(path, kToken, "phone", 100, &phone, &phone_key, &error)) << error;
  ASSERT_TRUE(PairBrowser(path, kToken, "", 101, &other, &other_key, &error)) << error;
  ASSERT_TRUE(PairBrowser(path, kToken, "", 102, &desk, &desk_key, &error)) << error;
  EXPECT_EQ(phone, "phone");
  EXPECT_EQ(other, "browser-1");
  EXPECT_EQ(desk, "browser-2");
  EXPECT_EQ(phone_key.size(), 64u);
  EXPECT_EQ(BrowserOf(path, kToken, phone_key), "phone");
  EXPECT_EQ(BrowserOf(path, kToken, desk_key), "browser-2");
  EXPECT_EQ(BrowserOf(path, std::string(64, 'b'), phone_key), "") << "another token";
  EXPECT_EQ(BrowserOf(path, kToken, std::string(64, '0')), "");
  EXPECT_EQ(BrowserOf(path, kToken, ""), "");
  const std::string text = ReadFileBytes(path);
  for (const std::string& key : {phone_key, other_key, desk_key})
    EXPECT_EQ(text.find(key), std::string::npos) << "a credential in the clear";
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Forgotten, its credential opens nothing; a free name is used again.
  ASSERT_TRUE(ForgetBrowser(path, "browser-1", &error)) << error;
  EXPECT_EQ(BrowserOf(path, kToken, other_key), "");
  EXPECT_EQ(BrowserOf(path, kToken, phone_key), "phone");
  EXPECT_FALSE(ForgetBrowser(path, "browser-1", &error));
  EXPECT_NE(error.find("no browser is paired as \"browser-1\""), std::string::npos) << error;
  ASSERT_TRUE(PairBrowser(path, kToken, "", 103, &other, &other_key, &error)) << error;
  EXPECT_EQ(other, "browser-1");
  // Paired again under a name it has, the old browser of that name is out.
  std::string again, again_key;
  ASSERT_TRUE(PairBrowser(path, kToken, "phone", 104, &again, &again_key, &error)) << error;
  EXPECT_EQ(BrowserOf(path, kToken, phone_key), "");
  EXPECT_EQ(BrowserOf(path, kToken, again_key), "phone");
  EXPECT_EQ(Names(path), (std::vector<std::string>{"browser-2", "browser-1", "phone"}));
  ASSERT_TRUE(ForgetAllBrowsers(path, &error)) << error;
  EXPECT_TRUE(Names(path).empty());
  EXPECT_EQ(BrowserOf(path, kToken, desk_key), "");
}

TEST(PairedBrowsers, AFileItCannotTrustOpensNothingAndIsLeftAsItWas) {
  struct Case {
    const char* what;
    std::string text;
    mode_t mode;
    const char* says;
  };
  const std::string line = std::string(64, 'c') + " 100 phone\n";
  const Case cases[] = {
      {"readable by others", line, 0644, "not a file of yours alone"},
      {"a short hash", "abc 100 phone\n", 0600, "line 1 is no paired browser"},
      {"a name with blanks", std::string(64, 'c') + " 100 my phone\n", 0600, "no paired browser"},
      {"no time", std::string(64, 'c') + " phone\n", 0600, "no paired browser"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.File("web.browsers");
    WriteFileBytes(path, c.text);
    ::chmod(path.c_str(), c.mode);
    std::vector<PairedBrowser> list;
    std::string error, name, key;
    EXPECT_FALSE(ListBrowsers(path, &list, &error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(PairBrowser(path, kToken, "", 1, &name, &key, &error)) << c.what;
    EXPECT_FALSE(ForgetBrowser(path, "phone", &error)) << c.what;
    EXPECT_EQ(ReadFileBytes(path), c.text) << c.what;
  }
}

}  // namespace
}  // namespace web
