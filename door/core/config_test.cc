/*
 * Feeds small KONVERSO.CFG texts through ReadMainConfig and compares the resulting fields, then
 * runs the start-up checks on configurations that are usable or not. ReadConfigText covers the
 * cases where only the parsed values matter. Tests of a stopped run build their own DoorHome
 * instead, because they also read the system log and the files after the ProgramEnd exception. The
 * last test joins directory prefixes and file names without any configuration file.
 */
#include "door/core/config.h"

#include <gtest/gtest.h>

#include "door/testing/door_home.h"
#include "platform/dosfs.h"
#include "platform/program_end.h"

namespace door {
namespace {

using testing_support::CfgLine;
using testing_support::CrLfLines;
using testing_support::DoorHome;
using testing_support::DoorUnderTest;

// Returns a copy of the configuration, since the home and the door built here are gone when the
// function ends. The file has to be written before ReadMainConfig looks for it.
DoorConfig ReadConfigText(const std::string& text) {
  DoorHome home;
  home.Write("KONVERSO.CFG", text);
  DoorUnderTest t(home);
  ReadMainConfig(t.state);
  return t.state.config;
}

struct LineCase {
  const char* what;
  std::string line;
  // A member pointer, so that each case names the one field it is about.
  std::string DoorConfig::*field;
  std::string expected;
};

TEST(ReadMainConfig, TakesEachLineByItsColumns) {
  const std::string path = "C:\\BBS\\CHAT.LOG";
  // Columns 1 to 10 are the key, 11 to 14 are skipped and the value starts in 15. With the path
  // straight after the key, "C:\B" falls into the skipped columns and "BS\CHAT.LOG" is left. In
  // "LOGFILE=   x.log" the equals sign is part of the 10-column key, so no key matches and the
  // field stays empty.
  const LineCase cases[] = {
      {"lower-case key, any separator", "logfile   ::::" + path, &DoorConfig::LOGFILE, path},
      {"value starting in column 11 loses four characters", "LOGFILE   " + path,
       &DoorConfig::LOGFILE, "BS\\CHAT.LOG"},
      {"trailing blanks stay", CfgLine("SYSOPNAME", "Hans  "), &DoorConfig::SYSOPNAME, "Hans  "},
      {"cut to 30", CfgLine("SYSOPNAME", std::string(40, 'n')), &DoorConfig::SYSOPNAME,
       std::string(30, 'n')},
      {"cut to 12", CfgLine("PAGESONG", "LONGNAME.TUNE"), &DoorConfig::PAGESONG, "LONGNAME.TUN"},
      {"cut to 60", CfgLine("HELPANSI", std::string(70, 'h')), &DoorConfig::HELPANSI,
       std::string(60, 'h')},
      {"line ending within the separator", "LOGFILE   ==", &DoorConfig::LOGFILE, ""},
      {"equals sign right after the key", "LOGFILE=   x.log", &DoorConfig::LOGFILE, ""},
      {"blank before the semicolon: no comment, no key", " ;LOGFILE  =   x.log",
       &DoorConfig::LOGFILE, ""},
      {"short line", "LOGFILE", &DoorConfig::LOGFILE, ""},
      {"CP437 letters are upper-cased in the key only", CfgLine("sysopname", "J\x94rg"),
       &DoorConfig::SYSOPNAME, "J\x94rg"},
      {"every directory key", CfgLine("ansipfad", "ansi/"), &DoorConfig::ANSIPFAD, "ansi/"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    const DoorConfig config = ReadConfigText(CrLfLines({c.line}));
    EXPECT_EQ(config.*c.field, c.expected);
  }
}

TEST(ReadMainConfig, ConvertsTheThreeTemplateCharacters) {
  // The value is cut to three characters before it is converted: "1234" becomes "123". Leading
  // blanks are accepted, but a trailing blank or letter makes the whole value 0, as "7 " and "12a"
  // show.
  const std::pair<std::string, int16_t> cases[] = {
      {"7", 7}, {" 12", 12}, {"7 ", 0}, {"1234", 123}, {"", 0},
      {"x", 0}, {"-5", -5},  {"  ", 0}, {"250", 250},  {"12a", 0},
  };
  for (const auto& [value, expected] : cases) {
    SCOPED_TRACE("value '" + value + "'");
    EXPECT_EQ(ReadConfigText(CrLfLines({CfgLine("TEMPLATE", value)})).TEMPLATE, expected);
  }
}

TEST(ReadMainConfig, LaterLineWinsAndAbsentKeysStayEmpty) {
  const DoorConfig config = ReadConfigText(CrLfLines({
      CfgLine("TEMPLPFAD", "first/"),
      "; a comment",
      CfgLine("TEMPLPFAD", "second/"),
      CfgLine("TEMPLATE", "9"),
      CfgLine("TEMPLATE", "x"),
  }));
  EXPECT_EQ(config.TEMPLPFAD, "second/");
  // The later "x" counts although it is no number: it gives 0 and does not leave the 9 in place.
  EXPECT_EQ(config.TEMPLATE, 0);
  EXPECT_EQ(config.SOUNDPFAD, "");
  EXPECT_EQ(config.LOGFILE, "");
  EXPECT_EQ(config.CHATSTAT, "");
}

TEST(ReadMainConfig, ReadsLfLinesAndCutsLongLinesAt255) {
  // A 255-character line keeps its value; what is beyond is not read.
  const std::string long_value = std::string(60, 'a');
  // The 60 letters a use up all that LOGFILE can hold, so no z reaches the value, while the 300
  // more push the line past 255 characters. The STATFILE line behind it shows that reading goes on
  // at the next line.
  const std::string line = CfgLine("LOGFILE", long_value) + std::string(300, 'z');
  const DoorConfig config = ReadConfigText(line + "\n" + CfgLine("STATFILE", "stat.txt") + "\n");
  EXPECT_EQ(config.LOGFILE, long_value);
  EXPECT_EQ(config.STATFILE, "stat.txt");
}

TEST(ReadMainConfig, MissingFileIsAFatalReadError) {
  DoorHome home;
  ::unlink(home.Path("KONVERSO.CFG").c_str());
  DoorUnderTest t(home);
  t.door.kit->DoorOpen();
  try {
    ReadMainConfig(t.state);
    FAIL() << "no fatal read error";
  } catch (const platform::ProgramEnd& e) {
    // The run ends with the DOS error code of the failed open as its exit code.
    EXPECT_EQ(e.exit_code(), platform::kDosFileNotFound);
  }
  const std::vector<std::string> expected = {"\xB3 KONVERSO: Lesefehler bei Datei KONVERSO.CFG !!!",
                                             "\xC8\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xFE"};
  EXPECT_EQ(home.SystemLog(), expected);
}

TEST(RequireLogAndStatFiles, StopsWhenEitherNameIsMissing) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    const char* log_line;  // nullptr: the run goes on
  };
  // The first case adds no lines and still passes, so WriteConfig supplies both names itself and a
  // case only has to spoil one of them. "STATFILE  =" is a full key with nothing in column 15,
  // which stores an empty name.
  const Case cases[] = {
      {"both there", {}, nullptr},
      {"LOGFILE empty", {CfgLine("LOGFILE", "")}, "\xB3 KONVERSO: LOGFILE fehlt in KONVERSO.CFG !"},
      {"LOGFILE blanks",
       {CfgLine("LOGFILE", "   ")},
       "\xB3 KONVERSO: LOGFILE fehlt in KONVERSO.CFG !"},
      {"STATFILE line cut before its value",
       {"STATFILE  ="},
       "\xB3 KONVERSO: STATFILE fehlt in KONVERSO.CFG !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoorHome home;
    home.WriteConfig(c.lines);
    DoorUnderTest t(home);
    t.door.kit->DoorOpen();
    ReadMainConfig(t.state);
    if (c.log_line == nullptr) {
      EXPECT_NO_THROW(RequireLogAndStatFiles(t.state));
      continue;
    }
    EXPECT_THROW(RequireLogAndStatFiles(t.state), platform::ProgramEnd);
    ASSERT_EQ(home.SystemLog().size(), 2u);
    // One exclamation mark: the system log gets the first of the two texts handed to
    // StopAtStartup, not the one with three.
    EXPECT_EQ(home.SystemLog()[0], c.log_line);
  }
}

// The counters replace their file as a whole: on the chat log that would
// wipe every chat in it.
TEST(RequireLogAndStatFiles, StopsWhenBothNameOneFile) {
  // CHAT.LOG exists, so "\chat.log" is resolved to it despite its case. The "new" names do not
  // exist: "/sub/../new.x" is reduced to "/new.x" by path rules alone, and with no file to match,
  // names that differ in case stay different.
  const struct {
    const char* what;
    std::string log_name, stat_name;  // in the test's folder, which holds CHAT.LOG
    bool stops;
  } cases[] = {
      {"the chat log in another case and DOS style", "/CHAT.LOG", "\\chat.log", true},
      {"a new name in two spellings", "/new.x", "/sub/../new.x", true},
      {"new names that differ in case are two files", "/new.x", "/NEW.X", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DoorHome home;
    home.Write("CHAT.LOG", "S: old chat\r\n");
    home.WriteConfig({CfgLine("LOGFILE", home.dir() + c.log_name),
                      CfgLine("STATFILE", home.dir() + c.stat_name)});
    DoorUnderTest t(home);
    t.door.kit->DoorOpen();
    ReadMainConfig(t.state);
    if (!c.stops) {
      EXPECT_NO_THROW(RequireLogAndStatFiles(t.state));
      continue;
    }
    EXPECT_THROW(RequireLogAndStatFiles(t.state), platform::ProgramEnd);
    const std::vector<std::string> expected = {
        "\xB3 KONVERSO: LOGFILE und STATFILE nennen dieselbe Datei !",
        "\xC8\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xFE"};
    EXPECT_EQ(home.SystemLog(), expected);
    // The stop comes before anything is written, so the old chat must still be there.
    EXPECT_EQ(home.Read("CHAT.LOG"), "S: old chat\r\n");
  }
}

TEST(DoorFilePath, DirectoryPrefixesOfBothStyles) {
  DoorHome home;
  ::mkdir(home.Path("chat").c_str(), 0755);
  home.Write("chat/template.ctl", "x");
  const std::string expected = home.Path("chat/template.ctl");
  // The file name differs in case here and the directory in the next check; both must find the one
  // file on disk, because the joined path is resolved as a whole.
  EXPECT_EQ(DoorFilePath(home.dir() + "/chat/", "TEMPLATE.CTL"), expected);
  EXPECT_EQ(DoorFilePath(home.dir() + "\\CHAT\\", "template.ctl"), expected);
  // No separator is put in between.
  EXPECT_EQ(DoorFilePath(home.dir() + "/chat", "x"), home.Path("chatx"));
}

}  // namespace
}  // namespace door
