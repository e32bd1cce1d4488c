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

// A pairing lasts login_seconds after the browser was last seen: each
// visit within that time keeps it, the file is written again only once the
// mark is an hour old, and past it the browser is refused as expired
// (and stays listed, as expired, until it pairs again or is forgotten).
TEST(PairedBrowsers, APairingLastsItsDaysAfterTheLastVisit) {
  TempDir dir;
  const std::string path = dir.File("web.browsers");
  constexpr int64_t kDay = 86400, kPaired = 1000000;
  std::string name, key, error;
  ASSERT_TRUE(PairBrowser(path, kToken, "phone", kPaired, &name, &key, &error)) << error;
  struct Step {
    int64_t at;  // after the pairing
    Visit::State state;
    int64_t seen;  // what the file holds after the visit
  };
  const Step steps[] = {
      {10, Visit::kPaired, kPaired},                                  // no write within the hour
      {kSeenStep, Visit::kPaired, kPaired + kSeenStep},               // an hour on: marked
      {29 * kDay, Visit::kPaired, kPaired + 29 * kDay},               // kept by a visit
      {58 * kDay, Visit::kPaired, kPaired + 58 * kDay},               // 29 days later: still
      {88 * kDay, Visit::kExpired, kPaired + 58 * kDay},              // 30 days later: expired
      {88 * kDay + kSeenStep, Visit::kExpired, kPaired + 58 * kDay},  // and stays so
  };
  for (const Step& step : steps) {
    const Visit v = SeeBrowser(path, kToken, key, kPaired + step.at, 30 * kDay);
    EXPECT_EQ(v.state, step.state) << "at " << step.at;
    EXPECT_EQ(v.name, "phone") << "at " << step.at;
    std::vector<PairedBrowser> list;
    ASSERT_TRUE(ListBrowsers(path, &list, &error)) << error;
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].seen, step.seen) << "at " << step.at;
    EXPECT_EQ(list[0].paired, kPaired);
  }
  EXPECT_EQ(SeeBrowser(path, kToken, std::string(64, '0'), kPaired, kDay).state, Visit::kNone);
  EXPECT_EQ(SeeBrowser(path, std::string(64, 'b'), key, kPaired, kDay).state, Visit::kNone);
  // Paired again under its name, it is new.
  std::string again;
  ASSERT_TRUE(PairBrowser(path, kToken, "phone", kPaired + 90 * kDay, &name, &again, &error));
  EXPECT_EQ(SeeBrowser(path, kToken, again, kPaired + 90 * kDay, 30 * kDay).state, Visit::kPaired);
  EXPECT_EQ(SeeBrowser(path, kToken, key, kPaired + 90 * kDay, 30 * kDay).state, Visit::kNone);
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A file of a web console that kept no SEEN: its browsers count from their
// pairing, and the next write keeps them in today's form.
TEST(PairedBrowsers, AnOlderFileCountsFromThePairing) {
  TempDir dir;
  const std::string path = dir.File("web.browsers");
  std::string name, key, error;
  ASSERT_TRUE(PairBrowser(path, kToken, "phone", 5000, &name, &key, &error)) << error;
  std::vector<PairedBrowser> list;
  ASSERT_TRUE(ListBrowsers(path, &list, &error)) << error;
  WriteFileBytes(path, "# konverso web console: paired browsers (HASH PAIRED NAME)\n" +
                           list[0].hash + " 5000 phone\n");
  ::chmod(path.c_str(), 0600);
  EXPECT_EQ(SeeBrowser(path, kToken, key, 5000 + 99, 100).state, Visit::kPaired);
  EXPECT_EQ(SeeBrowser(path, kToken, key, 5000 + 100, 100).state, Visit::kExpired);
  ASSERT_TRUE(PairBrowser(path, kToken, "desk", 6000, &name, &key, &error)) << error;
  EXPECT_NE(ReadFileBytes(path).find(list[0].hash + " 5000 5000 phone\n"), std::string::npos)
      << ReadFileBytes(path);
}

}  // namespace
}  // namespace web
