#include "door/bbs/kit_settings.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace kit {
namespace {

TEST(KitSettings, WithoutAFileTheDefaultsHold) {
  testing_support::TempDir dir;
  std::vector<std::string> warnings;
  const KitSettings s = ReadSettings(dir.path() + "/", &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_EQ(s.node, 1);
  EXPECT_EQ(s.system_log, dir.path() + "/SYSTEM.LOG");
  EXPECT_EQ(s.system_dir, dir.path() + "/");
  EXPECT_EQ(s.paging, PagingMode::kAlways);
  EXPECT_EQ(s.page_time, 30);
  EXPECT_EQ(s.charset, platform::Charset::kCp437);
  EXPECT_EQ(s.inactivity, 300);
  EXPECT_EQ(s.telnet, StdioTelnet::kAuto);
  EXPECT_EQ(s.alert_timeout, 60);
}

TEST(KitSettings, ReadsEveryKeyFromAFileNamedInAnyCase) {
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(
      dir.File("radu.ini"),
      "[bbs]\r\nnode = 3\r\nsystem_log = logs/sys.log\r\nsystem_dir = /bbs\r\n"
      "[paging]\nmode = hours\nmonday = 08:00-22:30\npage_time = 45\n"
      "[caller]\ncharset = utf8\ninactivity = 0\ntelnet = No\nemulation = Avatar\n"
      "[console]\ndir = run/console\nallow_users = sam, anna\t1001\nallow_group = sysops\n"
      "[paging]\nalert_command = sh -c 'notify-send \"$2\"' alert\nalert_timeout = 20\n");
  std::vector<std::string> warnings;
  const KitSettings s = ReadSettings(dir.path() + "/", &warnings);
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  EXPECT_EQ(s.node, 3);
  EXPECT_EQ(s.system_log, dir.path() + "/logs/sys.log");
  EXPECT_EQ(s.system_dir, "/bbs/");
  EXPECT_EQ(s.paging, PagingMode::kHours);
  EXPECT_TRUE(s.hours[1].set);
  EXPECT_EQ(s.hours[1].start, 8 * 60);
  EXPECT_EQ(s.hours[1].end, 22 * 60 + 30);
  EXPECT_FALSE(s.hours[2].set);
  EXPECT_EQ(s.page_time, 45);
  EXPECT_EQ(s.charset, platform::Charset::kUtf8);
  EXPECT_EQ(s.inactivity, 0);
  EXPECT_EQ(s.telnet, StdioTelnet::kNo);
  EXPECT_FALSE(s.emulation_auto);
  EXPECT_EQ(s.emulation, Emulation::kAvatar);
  EXPECT_FALSE(s.charset_auto);
  EXPECT_EQ(s.console_dir, dir.path() + "/run/console");
  EXPECT_EQ(s.console_users, (std::vector<std::string>{"sam", "anna", "1001"}));
  EXPECT_EQ(s.console_group, "sysops");
  EXPECT_EQ(s.alert_command, "sh -c 'notify-send \"$2\"' alert");
  EXPECT_EQ(s.alert_timeout, 20);
}

TEST(KitSettings, EachBadValueOrUnknownKeyWarnsOnceAndKeepsTheDefault) {
  std::vector<std::string> warnings;
  const KitSettings s = ParseSettings(
      "[bbs]\nnode = two\ncolour = blue\n[paging]\nmode = sometimes\nfriday = 25:00-01:00\n"
      "page_time = -5\nalert_timeout = 0\n[caller]\ncharset = ebcdic\ninactivity = 10x\ntelnet = "
      "maybe\nemulation = rip\ncharset_default = auto\n"
      "[extra]\nkey = 1\n"
      "this line is no setting\n",
      "/d/", &warnings);
  EXPECT_EQ(warnings.size(), 13u);
  EXPECT_EQ(s.node, 1);
  EXPECT_EQ(s.paging, PagingMode::kAlways);
  EXPECT_FALSE(s.hours[5].set);
  EXPECT_EQ(s.page_time, 30);
  EXPECT_EQ(s.charset, platform::Charset::kCp437);
  EXPECT_EQ(s.inactivity, 300);
  EXPECT_EQ(s.alert_timeout, 60);
  EXPECT_TRUE(s.emulation_auto);
  EXPECT_FALSE(s.charset_auto);
}

TEST(KitSettings, TheWebConsolesFilesAndAddress) {
  std::vector<std::string> warnings;
  KitSettings s = ParseSettings(
      "[web]\ntoken_file = secret/web.token\ncert = /etc/ssl/bbs.pem\nkey = bbs.key\n"
      "url = https://bbs.example.org/sysop\n",
      "/d/", &warnings);
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  EXPECT_EQ(s.web_token_file, "/d/secret/web.token");
  EXPECT_EQ(s.web_cert, "/etc/ssl/bbs.pem");
  EXPECT_EQ(s.web_key, "/d/bbs.key");
  EXPECT_EQ(s.web_url, "https://bbs.example.org/sysop/");
  // An address goes into the alert's environment and onto the screen: only
  // http(s) and no blank or control byte.
  for (const char* bad : {"ftp://bbs/", "bbs.example.org", "https://bbs/ x", "https://b\x1b[2J/"}) {
    warnings.clear();
    s = ParseSettings(std::string("[web]\nurl = ") + bad + "\n", "/d/", &warnings);
    EXPECT_EQ(warnings.size(), 1u) << bad;
    EXPECT_EQ(s.web_url, "") << bad;
  }
}

TEST(KitSettings, CharsetAutoAsksTheTerminalAndKeepsADefault) {
  std::vector<std::string> warnings;
  const KitSettings s =
      ParseSettings("[caller]\ncharset_default = utf8\ncharset = AUTO\n", "/d/", &warnings);
  EXPECT_TRUE(warnings.empty());
  EXPECT_TRUE(s.charset_auto);
  EXPECT_EQ(s.charset, platform::Charset::kUtf8);
}

struct HoursCase {
  const char* window;
  int hour, minute;
  bool inside;
};

class PagingHours : public ::testing::TestWithParam<HoursCase> {};

TEST_P(PagingHours, StrictlyInsideTheWindowAndOverMidnight) {
  std::vector<std::string> warnings;
  const KitSettings s =
      ParseSettings(std::string("[paging]\nmode = hours\nwednesday = ") + GetParam().window + "\n",
                    "/", &warnings);
  ASSERT_TRUE(warnings.empty());
  platform::LocalTime t{1996, 2, 7, 3, GetParam().hour, GetParam().minute, 30};
  EXPECT_EQ(InPagingHours(s, t), GetParam().inside);
  t.weekday = 4;  // Thursday has no window
  EXPECT_FALSE(InPagingHours(s, t));
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PagingHours,
    ::testing::Values(HoursCase{"08:00-20:00", 8, 0, false}, HoursCase{"08:00-20:00", 8, 1, true},
                      HoursCase{"08:00-20:00", 19, 59, true},
                      HoursCase{"08:00-20:00", 20, 0, false},
                      HoursCase{"22:00-06:00", 23, 30, true}, HoursCase{"22:00-06:00", 5, 59, true},
                      HoursCase{"22:00-06:00", 6, 0, false}, HoursCase{"22:00-06:00", 12, 0, false},
                      HoursCase{"10:00-10:00", 10, 0, false}, HoursCase{"10:00-10:00", 10, 1, true},
                      HoursCase{"10:00-10:00", 9, 59, true}));

TEST(PagingMode, AlwaysAndNeverIgnoreTheClock) {
  std::vector<std::string> warnings;
  const platform::LocalTime t{1996, 2, 7, 3, 3, 0, 0};
  EXPECT_TRUE(InPagingHours(ParseSettings("[paging]\nmode=always\n", "/", &warnings), t));
  EXPECT_FALSE(InPagingHours(ParseSettings("[paging]\nmode=never\n", "/", &warnings), t));
}

}  // namespace
}  // namespace kit
