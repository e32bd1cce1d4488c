#include "door/app/main_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "door/core/log_lines.h"
#include "door/testing/door_home.h"
#include "platform/dosfs.h"
#include "platform/screen.h"

namespace door {
namespace {

using testing_support::CfgLine;
using testing_support::CrLfLines;
using testing_support::DoorHome;
using testing_support::SampleRecord;
using testing_support::SplitCrLf;

const std::string kStarted = std::string(kLogPrefix) + "Programm wurde gestartet !";
const std::string kExit = "\xB3 KONVERSO - EXiT WiTHoUT ANY ERRoRS";

// One run of the door on a home, with a script of keys.
struct DoorRun {
  explicit DoorRun(const DoorHome& home) : door(home.Options()) {}
  int operator()(std::vector<std::string> args = {"D"}) { return RunDoor(*door.kit, args, 1); }
  kit::TestScript& script() { return *door.script; }
  std::string Row(int y) {
    std::string row;
    for (int x = 1; x <= platform::kScreenCols; ++x) row.push_back(door.kit->screen().At(x, y).ch);
    return row;
  }
  bool ScreenShows(const std::string& text) {
    for (int y = 1; y <= platform::kScreenRows; ++y) {
      if (Row(y).find(text) != std::string::npos) return true;
    }
    return false;
  }
  kit::TestDoor door;
};

TEST(RunDoor, MissingConfigurationEndsBeforeAnythingIsWritten) {
  DoorHome home;
  ::unlink(home.Path("KONVERSO.CFG").c_str());
  DoorRun run(home);
  EXPECT_EQ(run(), platform::kDosFileNotFound);  // the BBS sees a failed door
  const std::vector<std::string> expected = {kRunStartLine, kStarted,
                                             "\xB3 KONVERSO: Lesefehler bei Datei KONVERSO.CFG !!!",
                                             kRunAbortLine};
  EXPECT_EQ(home.SystemLog(), expected);
  EXPECT_TRUE(run.ScreenShows("Fehler beim lesen der Datei KONVERSO.CFG aufgetreten !!!"));
  EXPECT_FALSE(home.Exists("CHAT.LOG"));
  EXPECT_FALSE(home.Exists("CHAT.STA"));
}

// The screen's line is the language file's; the system log's stays as it is.
TEST(RunDoor, TheReadErrorsScreenLineSpeaksTheLanguageFiles) {
  DoorHome home;
  ::unlink(home.Path("KONVERSO.CFG").c_str());
  home.Write("RADU.INI", "[bbs]\nnode = 1\n[texts]\nfile = TEXTS.LNG\n");
  home.Write("TEXTS.LNG", "charset = UTF-8\ndoor.read_error = \"Cannot read {file} !!!\"\n");
  DoorRun run(home);
  EXPECT_EQ(run(), platform::kDosFileNotFound);
  EXPECT_TRUE(run.ScreenShows("Cannot read KONVERSO.CFG !!!"));
  const std::vector<std::string> log = home.SystemLog();
  EXPECT_NE(
      std::find(log.begin(), log.end(), "\xB3 KONVERSO: Lesefehler bei Datei KONVERSO.CFG !!!"),
      log.end());
  // The keys the file lacks are one line of the log, not one each.
  EXPECT_EQ(
      std::count_if(log.begin(), log.end(),
                    [](const std::string& l) { return l.find("missing") != std::string::npos; }),
      1);
}

// A start-up stop's screen line is the language file's, cut at the row's
// end when it is too long; the system log's line stays as it is.
TEST(RunDoor, AStopsScreenLineSpeaksTheLanguageFileInOneRow) {
  DoorHome home;
  home.WriteConfig({CfgLine("LOGFILE", "")});
  home.Write("RADU.INI", "[bbs]\nnode = 1\n[texts]\nfile = TEXTS.LNG\n");
  home.Write("TEXTS.LNG",
             "charset = UTF-8\ndoor.config.missing = \"{key} " + std::string(90, 'x') + "\"\n");
  DoorRun run(home);
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(run.ScreenShows("LOGFILE " + std::string(70, 'x') + "\xAF ")) << run.Row(1);
  EXPECT_FALSE(run.ScreenShows(std::string(71, 'x')));
  const std::vector<std::string> log = home.SystemLog();
  EXPECT_NE(std::find(log.begin(), log.end(), "\xB3 KONVERSO: LOGFILE fehlt in KONVERSO.CFG !"),
            log.end());
}

TEST(RunDoor, EveryRequiredStartFileAndNameStopsTheRun) {
  struct Case {
    const char* what;
    std::function<void(const DoorHome&)> spoil;
    std::string log_line, screen_line;
    // The file named on stderr, with the reason; none for a missing name.
    std::string unreadable;
  };
  const Case cases[] = {
      {"MAKROS.CFG", [](const DoorHome& h) { ::unlink(h.Path("MAKROS.CFG").c_str()); },
       "\xB3 KONVERSO: Lesefehler bei Datei MAKROS.CFG !!!",
       "Fehler beim lesen der Datei MAKROS.CFG aufgetreten !!!", "MAKROS.CFG"},
      {"TEMPLATE.CTL", [](const DoorHome& h) { ::unlink(h.Path("TEMPLATE.CTL").c_str()); },
       "\xB3 KONVERSO: Lesefehler bei Datei TEMPLATE.CTL !!!",
       "Fehler beim lesen der Datei TEMPLATE.CTL aufgetreten !!!", "template.ctl"},
      {"PICTURES.CFG", [](const DoorHome& h) { ::unlink(h.Path("PICTURES.CFG").c_str()); },
       "\xB3 KONVERSO: Lesefehler bei Datei PICTURES.CFG !!!",
       "Fehler beim lesen der Datei PICTURES.CFG aufgetreten !!!", "PICTURES.CFG"},
      {"no LOGFILE", [](const DoorHome& h) { h.WriteConfig({CfgLine("LOGFILE", "")}); },
       "\xB3 KONVERSO: LOGFILE fehlt in KONVERSO.CFG !", "LOGFILE fehlt in KONVERSO.CFG !!!", ""},
      {"no STATFILE", [](const DoorHome& h) { h.WriteConfig({CfgLine("STATFILE", "  ")}); },
       "\xB3 KONVERSO: STATFILE fehlt in KONVERSO.CFG !", "STATFILE fehlt in KONVERSO.CFG !!!", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorHome home;
    c.spoil(home);
    DoorRun run(home);
    ::testing::internal::CaptureStderr();
    // A file that cannot be read ends with its DOS error; a configuration
    // without a name stops the door as its own end.
    EXPECT_EQ(run(), c.unreadable.empty() ? 0 : platform::kDosFileNotFound);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.unreadable.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(err,
                "konverso: " + home.Path(c.unreadable) + ": No such file or directory (error 2)\n");
    }
    const std::vector<std::string> expected = {kRunStartLine, kStarted, c.log_line, kRunAbortLine};
    EXPECT_EQ(home.SystemLog(), expected);
    EXPECT_TRUE(run.ScreenShows(c.screen_line));
    EXPECT_FALSE(home.Exists("CHAT.LOG"));
    EXPECT_FALSE(home.Exists("CHAT.STA"));
  }
}

// A whole direct chat: the log gets the header and both sides' lines, the
// system log the frame of the run, the counters this run's counts.
TEST(RunDoor, DirectChatFromStartToEnd) {
  DoorHome home;
  home.Write("CHAT.STA", CrLfLines({"10", "200", "3"}));
  DoorRun run(home);
  run.door.kit->DoorUser().name = "Erika Muster";
  run.script().LocalKeys("hallo\r").RemoteKeys("wie geht\r").Local("\x1B");
  EXPECT_EQ(run(), 0);

  const std::vector<std::string> log = SplitCrLf(home.Read("CHAT.LOG"));
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[1], "\xB3 Sysop : Hans Sysop");
  EXPECT_EQ(log[3], "\xB3 Datum : Mittwoch, DEN 07.02.1996");
  EXPECT_EQ(log[4], "\xB3 Zeit  : 09:05:03 UHR");
  EXPECT_EQ(log[6], "S: hallo");
  EXPECT_EQ(log[7], "U: wie\xFFgeht");
  // 5 + 7 characters: the caller's space is not counted, Enter on neither side.
  EXPECT_EQ(home.Read("CHAT.STA"), "12\r\n212\r\n4\r\n");
  const std::vector<std::string> expected = {kRunStartLine, kStarted, kExit, kRunEndLine};
  EXPECT_EQ(home.SystemLog(), expected);
}

// Only an exact "D" as the first argument skips paging. With paging, the
// caller's Enter leaves the reason empty and no chat runs; in a direct chat
// the same Enter is a line of the caller's.
TEST(RunDoor, OnlyAFirstArgumentOfExactlyDStartsTheChat) {
  const std::pair<std::vector<std::string>, bool> cases[] = {{{"D"}, true},  {{"D", "x"}, true},
                                                             {{"d"}, false}, {{"x", "D"}, false},
                                                             {{}, false},    {{"DD"}, false}};
  for (const auto& [args, direct] : cases) {
    SCOPED_TRACE(::testing::Message() << args.size() << " arguments, direct " << direct);
    DoorHome home;
    DoorRun run(home);
    run.script().Remote("\r").Local("\x1B");
    EXPECT_EQ(run(args), 0);
    const std::vector<std::string> log = SplitCrLf(home.Read("CHAT.LOG"));
    EXPECT_EQ(log.size(), direct ? 7u : 6u);
    if (direct) {
      EXPECT_EQ(log.back(), "U: ");
    }
    // Both ends are normal ones: the chats total grows either way.
    EXPECT_EQ(SplitCrLf(home.Read("CHAT.STA")).at(2), "1");
  }
}

TEST(RunDoor, StartTemplateIsLimitedToTheTable) {
  const std::pair<std::string, int> cases[] = {{"7", 7}, {"300", 250}, {"250", 250},
                                               {"0", 1}, {"-5", 1},    {"abc", 1}};
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE("TEMPLATE " + value);
    DoorHome home;
    home.WriteConfig({CfgLine("TEMPLATE", value)});
    // Each template's sysop window starts somewhere else.
    std::vector<common::TemplateRecord> records;
    for (int16_t n : {1, 7, 250}) {
      common::TemplateRecord r = SampleRecord(n);
      r.SysopMinX = static_cast<int16_t>(n % 50 + 5);
      r.SysopMinY = static_cast<int16_t>(n % 7 + 3);
      records.push_back(r);
    }
    home.Write("TEMPLATE.CTL", common::EncodeTemplateRecords(records));
    DoorRun run(home);
    run.script().Local("x").Local("\x1B");
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(run.door.kit->screen().At(expected % 50 + 5, expected % 7 + 3).ch, 'x');
  }
}

TEST(RunDoor, PagingEnds) {
  struct Case {
    const char* what;
    std::string caller_keys, sysop_key;
    bool closing;  // the exit lines and the counters
  };
  const Case cases[] = {
      {"the caller gives up", "hilfe\r ", "", true},
      {"the sysop declines", "hilfe\r", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorHome home;
    home.Write("CHAT.STA", CrLfLines({"1", "2", "3"}));
    DoorRun run(home);
    run.script().RemoteKeys(c.caller_keys);
    if (!c.sysop_key.empty()) run.script().Local(c.sysop_key);
    EXPECT_EQ(run({}), 0);
    // Every run that got past its start leaves its header.
    EXPECT_EQ(SplitCrLf(home.Read("CHAT.LOG")).size(), 6u);
    const std::vector<std::string> system_log = home.SystemLog();
    ASSERT_GE(system_log.size(), 3u);
    EXPECT_EQ(system_log[2], std::string(kLogPrefix) + "Pagegrund : hilfe");
    EXPECT_EQ(system_log.back() == kRunEndLine, c.closing);
    EXPECT_EQ(home.Read("CHAT.STA"), c.closing ? "1\r\n2\r\n4\r\n" : "1\r\n2\r\n3\r\n");
  }
}

TEST(RunDoor, IoFailureEndsWithItsDosErrorNumber) {
  DoorHome home;
  // A directory where the counters file should be: found only when the
  // door reads the counters, after the chat log's header.
  ::mkdir(home.Path("CHAT.STA").c_str(), 0755);
  DoorRun run(home);
  run.script().Local("\x1B");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(), 5);
  ::testing::internal::GetCapturedStderr();
  // The header is already written; the run has no normal end.
  EXPECT_EQ(SplitCrLf(home.Read("CHAT.LOG")).size(), 6u);
  for (const std::string& line : home.SystemLog()) EXPECT_NE(line, kExit);
}

}  // namespace
}  // namespace door
