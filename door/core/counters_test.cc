/*
 * Runs ReadCounters and WriteCounters on a real CHAT.STA and compares the state, the file and the
 * system log. Most tests write the file, set this run's counts and read the result back.
 * WriteCounters takes its starting totals from the file and not from the Total fields, so it can
 * also be tested without a ReadCounters before it.
 */
#include "door/core/counters.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "door/testing/door_home.h"
#include "platform/dosfs.h"

namespace door {
namespace {

using testing_support::CrLfLines;
using testing_support::DoorHome;
using testing_support::DoorUnderTest;

struct CountersTest : ::testing::Test {
  CountersTest() : t(home) {
    t.door.kit->DoorOpen();
    t.state.config.STATFILE = home.Path("CHAT.STA");
  }
  ChatCounters& counters() { return t.state.counters; }
  // Declared before t, which is built from it.
  DoorHome home;
  DoorUnderTest t;
};

TEST_F(CountersTest, ReadsTheTotalsAndWritesThemBackWithThisRun) {
  home.Write("CHAT.STA", CrLfLines({"10", "200", "3"}));
  // What a door killed in the middle of its last save left behind.
  home.Write(".CHAT.STA.tmp999999999-0-1", "1");
  ReadCounters(t.state);
  EXPECT_FALSE(std::filesystem::exists(home.Path(".CHAT.STA.tmp999999999-0-1")));
  EXPECT_EQ(counters().TotalLines, 10);
  EXPECT_EQ(counters().TotalChars, 200);
  EXPECT_EQ(counters().TotalChats, 3);
  counters().RunLines = 4;
  counters().RunChars = 50;
  counters().RunChats = 1;
  WriteCounters(t.state);
  // 10 + 4, 200 + 50 and 3 + 1.
  EXPECT_EQ(home.Read("CHAT.STA"), "14\r\n250\r\n4\r\n");
  EXPECT_TRUE(home.SystemLog().empty());
}

TEST_F(CountersTest, ConvertsTheFirst20CharactersOfEachLine) {
  // Only a number that fills the line up to column 20 counts, with blanks allowed in front. A
  // value outside 32 bits reads as 0 and is not moved to the nearest limit; that happens only when
  // counts are added.
  const std::pair<std::string, int32_t> cases[] = {
      {"42", 42},
      {"   42", 42},
      {"42 ", 0},
      {"", 0},
      {"x", 0},
      {"-7", -7},
      {"4x2", 0},
      {std::string(18, ' ') + "42junk", 42},  // the junk starts in column 21
      {"12345678901234567890123", 0},         // 20 digits do not fit 32 bits
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648},
      {"2147483648", 0},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE("line '" + line + "'");
    // The tested line stands between two good ones: if the rest of an over-long line were read as
    // a line of its own, the third total would not be 3.
    home.Write("CHAT.STA", CrLfLines({"1", line, "3"}));
    ReadCounters(t.state);
    EXPECT_EQ(counters().TotalLines, 1);
    EXPECT_EQ(counters().TotalChars, expected);
    EXPECT_EQ(counters().TotalChats, 3);
  }
}

TEST_F(CountersTest, MissingLinesReadAsZero) {
  home.Write("CHAT.STA", "17\n");
  ReadCounters(t.state);
  EXPECT_EQ(counters().TotalLines, 17);
  EXPECT_EQ(counters().TotalChars, 0);
  EXPECT_EQ(counters().TotalChats, 0);
}

TEST_F(CountersTest, MissingFileIsCreatedEmptyAndNoted) {
  // A value that must be overwritten, so the 0 below is known to come from the read.
  counters().TotalChats = 99;
  ReadCounters(t.state);
  EXPECT_EQ(counters().TotalChats, 0);
  EXPECT_TRUE(home.Exists("CHAT.STA"));
  // Creating the file writes no zeros; empty lines and missing ones read as 0 anyway.
  EXPECT_EQ(home.Read("CHAT.STA"), "");
  const std::vector<std::string> expected = {
      "\xB3 KONVERSO: Die Statistikdatei konnte nicht gefunden",
      "\xB3 KONVERSO: werden ! Datei wurde neu erstellt !"};
  EXPECT_EQ(home.SystemLog(), expected);
}

TEST_F(CountersTest, FileThatCannotBeCreatedIsAnIoError) {
  t.state.config.STATFILE = home.Path("nowhere/CHAT.STA");
  try {
    ReadCounters(t.state);
    FAIL() << "no I/O error";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.dos_error(), platform::kDosPathNotFound);
  }
  // The note about a new file is logged only after it has been created and opened.
  EXPECT_TRUE(home.SystemLog().empty());
}

TEST_F(CountersTest, MissingAtTheEndIsAnIoErrorAndCreatesNothing) {
  try {
    WriteCounters(t.state);
    FAIL() << "no I/O error";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.dos_error(), platform::kDosFileNotFound);
  }
  // The lock is taken without creating the file, so the failed save leaves nothing behind.
  EXPECT_FALSE(home.Exists("CHAT.STA"));
}

// Another node may end between this run's start and its end: its counts
// must not be lost.
TEST_F(CountersTest, CountsOnFromWhatTheFileHoldsAtTheEnd) {
  home.Write("CHAT.STA", CrLfLines({"10", "200", "3"}));
  ReadCounters(t.state);
  // Stands for the other node's save. Adding to the totals read at the start would give 11, 205
  // and 4 and lose its counts.
  home.Write("CHAT.STA", CrLfLines({"12", "230", "4"}));
  counters().RunLines = 1;
  counters().RunChars = 5;
  counters().RunChats = 1;
  WriteCounters(t.state);
  EXPECT_EQ(home.Read("CHAT.STA"), "13\r\n235\r\n5\r\n");
}

TEST_F(CountersTest, TotalsStopAtTheEndOfTheirRange) {
  // 2147483600 + 100 is 53 past the upper limit and stops there; the negative total stops at the
  // lower limit in the same way. The "x" counts as 0, so one chat makes 1.
  home.Write("CHAT.STA", CrLfLines({"2147483600", "-2147483600", "x"}));
  counters().RunLines = 100;
  counters().RunChars = -100;
  counters().RunChats = 1;
  WriteCounters(t.state);
  EXPECT_EQ(home.Read("CHAT.STA"), "2147483647\r\n-2147483648\r\n1\r\n");
}

}  // namespace
}  // namespace door
