#include "door/bbs/kit_settings.h"

#include <gtest/gtest.h>

#include <sstream>

#include "door/bbs/settings_warnings.h"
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
  EXPECT_EQ(s.telnet, LineTelnet::kAuto);
  EXPECT_EQ(s.alert_timeout, 60);
  // In the program directory: it outlives a reboot, and the door's user
  // makes it without root.
  EXPECT_EQ(s.console_dir, dir.path() + "/console");
  EXPECT_EQ(s.input_rate, 300);
  EXPECT_EQ(s.file, "");
}

TEST(KitSettings, ReadsEveryKeyFromAFileNamedInAnyCase) {
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(
      dir.File("radu.ini"),
      "[bbs]\r\nnode = 3\r\nsystem_log = logs/sys.log\r\nsystem_dir = /bbs\r\n"
      "[paging]\nmode = hours\nmonday = 08:00-22:30\npage_time = 45\n"
      "[caller]\ncharset = utf8\ninactivity = 0\ntelnet = No\nemulation = Avatar\n"
      "input_rate = 2000\n"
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
  EXPECT_EQ(s.telnet, LineTelnet::kNo);
  EXPECT_FALSE(s.emulation_auto);
  EXPECT_EQ(s.emulation, Emulation::kAvatar);
  EXPECT_FALSE(s.charset_auto);
  EXPECT_EQ(s.console_dir, dir.path() + "/run/console");
  EXPECT_EQ(s.console_users, (std::vector<std::string>{"sam", "anna", "1001"}));
  EXPECT_EQ(s.console_group, "sysops");
  EXPECT_EQ(s.alert_command, "sh -c 'notify-send \"$2\"' alert");
  EXPECT_EQ(s.alert_timeout, 20);
  EXPECT_EQ(s.input_rate, 2000);
  EXPECT_EQ(s.file, dir.File("radu.ini"));
}

TEST(KitSettings, EachBadValueOrUnknownKeyWarnsOnceAndKeepsTheDefault) {
  std::vector<std::string> warnings;
  const KitSettings s = ParseSettings(
      "[bbs]\nnode = two\ncolour = blue\n[paging]\nmode = sometimes\nfriday = 25:00-01:00\n"
      "page_time = -5\nalert_timeout = 0\n[caller]\ncharset = ebcdic\ninactivity = 10x\ntelnet = "
      "maybe\nemulation = rip\ncharset_default = auto\ninput_rate = 5\n"
      "[extra]\nkey = 1\n"
      "this line is no setting\n",
      "/d/", &warnings);
  EXPECT_EQ(warnings.size(), 14u);
  EXPECT_EQ(s.node, 1);
  EXPECT_EQ(s.paging, PagingMode::kAlways);
  EXPECT_FALSE(s.hours[5].set);
  EXPECT_EQ(s.page_time, 30);
  EXPECT_EQ(s.charset, platform::Charset::kCp437);
  EXPECT_EQ(s.inactivity, 300);
  EXPECT_EQ(s.alert_timeout, 60);
  EXPECT_EQ(s.input_rate, 300);
  EXPECT_TRUE(s.emulation_auto);
  EXPECT_FALSE(s.charset_auto);
}

// Each warning names the file once, says what the setting takes and, for
// a typo, the nearest known section, key or word.
TEST(KitSettings, WarningsSayWhatIsWrongAndWhatWasMeant) {
  struct Case {
    const char* ini;
    const char* warning;
  } cases[] = {
      {"[paging]\nmode = allways\n",
       "RADU.INI: [paging] mode = allways is not one of always, never, hours (did you mean "
       "always?); the default is kept."},
      {"[paging]\nmode = sometimes\n",
       "RADU.INI: [paging] mode = sometimes is not one of always, never, hours; the default is "
       "kept."},
      {"[caller]\nemulation = Avtar\n",
       "RADU.INI: [caller] emulation = Avtar is not one of auto, ascii, ansi, avatar (did you mean "
       "avatar?); the default is kept."},
      {"[caller]\ncharset = utf-9\n",
       "RADU.INI: [caller] charset = utf-9 is not one of auto, cp437, utf8 (did you mean utf8?); "
       "the default is kept."},
      {"[bbs]\nnode = two\n",
       "RADU.INI: [bbs] node = two is not a number from 1 to 9999; the default is kept."},
      {"[paging]\nfriday = 18-22\n",
       "RADU.INI: [paging] friday = 18-22 is not a time window HH:MM-HH:MM such as 18:00-22:30; "
       "the default is kept."},
      {"[consol]\ndir = /srv/console\nallow_group = sysop\n",
       "RADU.INI: unknown section [consol], its settings are ignored (did you mean [console]?)."},
      {"[Konverso]\nkey = 1\n",
       "RADU.INI: unknown section [konverso], its settings are ignored (the sections are [bbs], "
       "[paging], [caller], [console], [web], [status], [texts])."},
      {"[caller]\ncharst = utf8\n",
       "RADU.INI: unknown setting [caller] charst, ignored (did you mean charset?)."},
      {"[caller]\ncolour = blue\n", "RADU.INI: unknown setting [caller] colour, ignored."},
      // The sample's hint: the alert goes into [paging], not where it stood.
      {"[console]\nalert_command = notify-send Page\n",
       "RADU.INI: [console] alert_command is not a setting of [console], ignored (it belongs in "
       "[paging])."},
      // The sysop's bytes are shown on terminals, never obeyed there.
      {"[caller]\ntelnet = \x1b[2J\n",
       "RADU.INI: [caller] telnet = ?[2J is not one of auto, yes, no; the default is kept."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    ParseSettings(c.ini, "/d/", &warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{c.warning}) << c.ini;
  }
}

// The warnings' list of words is the reader's: each word it names is taken.
TEST(KitSettings, EveryWordAWarningListsIsTaken) {
  for (const KnownSetting& k : KnownSettings()) {
    if (k.choices == nullptr) continue;
    std::istringstream words(k.choices);
    for (std::string word; words >> word;) {
      std::vector<std::string> warnings;
      ParseSettings(std::string("[") + k.section + "]\n" + k.name + " = " + word + "\n", "/d/",
                    &warnings);
      EXPECT_TRUE(warnings.empty()) << k.name << " = " << word << ": " << warnings[0];
    }
  }
}

TEST(KitSettings, TheWebConsolesFilesAndAddress) {
  std::vector<std::string> warnings;
  KitSettings s = ParseSettings(
      "[web]\ntoken_file = secret/web.token\ncert = /etc/ssl/bbs.pem\nkey = bbs.key\n"
      "url = https://bbs.example.org/sysop\nlogin_days = 7\n",
      "/d/", &warnings);
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  EXPECT_EQ(s.web_login_days, 7);
  EXPECT_EQ(DefaultSettings("/d/").web_login_days, 30);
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
  // Days of a pairing: a bad one keeps the 30 days and says what it takes.
  for (const char* bad : {"0", "-1", "3651", "a week", ""}) {
    warnings.clear();
    s = ParseSettings(std::string("[web]\nlogin_days = ") + bad + "\n", "/d/", &warnings);
    ASSERT_EQ(warnings.size(), 1u) << bad;
    EXPECT_NE(warnings[0].find("1 to 3650"), std::string::npos) << warnings[0];
    EXPECT_EQ(s.web_login_days, 30) << bad;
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

// DOS AVATAR terminals show no UTF-8: a caller in AVATAR gets CP437
// whatever `charset` says, unless charset_avatar names a charset.
TEST(KitSettings, ACallerInAvatarGetsCp437UnlessCharsetAvatarSaysOtherwise) {
  using platform::Charset;
  struct Case {
    const char* caller;
    Emulation emulation;
    Charset charset;
    bool ask;
  } cases[] = {
      {"charset = utf8\n", Emulation::kAvatar, Charset::kCp437, false},
      {"charset = utf8\n", Emulation::kAnsi, Charset::kUtf8, false},
      {"charset = auto\ncharset_default = utf8\n", Emulation::kAvatar, Charset::kCp437, false},
      {"charset = auto\ncharset_default = utf8\n", Emulation::kAnsi, Charset::kUtf8, true},
      {"charset = auto\n", Emulation::kAscii, Charset::kCp437, false},
      {"charset = utf8\ncharset_avatar = utf8\n", Emulation::kAvatar, Charset::kUtf8, false},
      {"charset = cp437\ncharset_avatar = UTF-8\n", Emulation::kAvatar, Charset::kUtf8, false},
      {"charset_default = utf8\ncharset_avatar = auto\n", Emulation::kAvatar, Charset::kCp437,
       true},
      {"charset = utf8\ncharset_avatar = cp437\n", Emulation::kAnsi, Charset::kUtf8, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    const KitSettings s = ParseSettings(std::string("[caller]\n") + c.caller, "/d/", &warnings);
    EXPECT_TRUE(warnings.empty()) << c.caller << warnings[0];
    const CharsetChoice got = ChooseCharset(s, c.emulation);
    EXPECT_EQ(got.charset, c.charset) << c.caller << static_cast<int>(c.emulation);
    EXPECT_EQ(got.ask, c.ask) << c.caller << static_cast<int>(c.emulation);
  }
}

TEST(KitSettings, CharsetConflictsNameTheSettingThatContradictsTheEmulation) {
  struct Case {
    const char* caller;
    const char* warning;  // the start of the one warning, or none
  } cases[] = {
      {"charset = utf8\n", nullptr},  // the sample's: AVATAR callers get cp437
      {"charset_avatar = utf8\n", "RADU.INI: [caller] charset_avatar = utf8 sends UTF-8"},
      {"charset_avatar = utf8\nemulation = ansi\n", nullptr},  // no caller in AVATAR
      {"charset_avatar = auto\n", nullptr},
      {"charset = utf8\nemulation = avatar\n", "RADU.INI: [caller] charset = utf8 reaches no"},
      {"charset = auto\nemulation = avatar\n", nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> warnings;
    const KitSettings s = ParseSettings(std::string("[caller]\n") + c.caller, "/d/", &warnings);
    const std::vector<std::string> conflicts = CharsetConflicts(s);
    if (c.warning == nullptr) {
      EXPECT_TRUE(conflicts.empty()) << c.caller << conflicts[0];
    } else {
      ASSERT_EQ(conflicts.size(), 1u) << c.caller;
      EXPECT_EQ(conflicts[0].rfind(c.warning, 0), 0u) << conflicts[0];
    }
  }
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

// Messages, page limits and the node status: off until set, paths from the
// program directory, a bad value warned of and the default kept.
TEST(KitSettings, MessagesPageLimitsAndTheNodeStatus) {
  std::vector<std::string> warnings;
  const KitSettings d = ParseSettings("", "/d/", &warnings);
  EXPECT_FALSE(d.page_message);
  EXPECT_EQ(d.messages_file, "/d/MESSAGES.TXT");
  EXPECT_EQ(d.max_pages, 0);
  EXPECT_EQ(d.page_cooldown, 0);
  EXPECT_EQ(d.page_limits_file, "/d/PAGING.DAT");
  EXPECT_EQ(d.status_dir, "/d/");
  EXPECT_EQ(d.status_command, "");
  EXPECT_EQ(d.status_timeout, 10);
  const KitSettings s = ParseSettings(
      "[paging]\nmessage = On\nmessages = msg/NACHR.TXT\nmax_pages = 3\ncooldown = 15\n"
      "limits_file = /var/lib/bbs/pages\n[status]\ndir = status\n"
      "command = mosquitto_pub -s -t bbs\ntimeout = 4\n",
      "/d/", &warnings);
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  EXPECT_TRUE(s.page_message);
  EXPECT_EQ(s.messages_file, "/d/msg/NACHR.TXT");
  EXPECT_EQ(s.max_pages, 3);
  EXPECT_EQ(s.page_cooldown, 15);
  EXPECT_EQ(s.page_limits_file, "/var/lib/bbs/pages");
  EXPECT_EQ(s.status_dir, "/d/status/");
  EXPECT_EQ(s.status_command, "mosquitto_pub -s -t bbs");
  EXPECT_EQ(s.status_timeout, 4);
  const KitSettings bad = ParseSettings(
      "[paging]\nmessage = maybe\nmessages =\nmax_pages = -1\ncooldown = 1x\n"
      "[status]\ntimeout = 0\ndir =\n",
      "/d/", &warnings);
  EXPECT_EQ(warnings.size(), 6u);
  EXPECT_FALSE(bad.page_message);
  EXPECT_EQ(bad.messages_file, "/d/MESSAGES.TXT");
  EXPECT_EQ(bad.max_pages, 0);
  EXPECT_EQ(bad.page_cooldown, 0);
  EXPECT_EQ(bad.status_timeout, 10);
  EXPECT_EQ(bad.status_dir, "/d/");
}

}  // namespace
}  // namespace kit
