/*
 * Checks the bytes that the chat log functions leave in a real file. The fixture points LOGFILE
 * into a DoorHome and fills in both names; a test then sets RunStart or a side's ChatLogBuffer,
 * calls the writer and reads the file back. Other tests look at the header string alone, at path
 * lookup and its error, and at a second thread held up by the file's lock.
 */
#include "door/core/chat_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "door/testing/door_home.h"
#include "platform/dosfs.h"
#include "platform/files.h"

namespace door {
namespace {

using testing_support::DoorHome;
using testing_support::DoorUnderTest;

// Begins after the \xCD, which the expected text spells out together with the corner before it.
const std::string kRule = std::string(72, '\xC4') + "\xFE";

struct LogTest : ::testing::Test {
  LogTest() : t(home) {
    t.state.config.LOGFILE = home.Path("CHAT.LOG");
    t.state.config.SYSOPNAME = "Hans Sysop";
    t.door.kit->DoorUser().name = "Erika Muster";
  }
  // Must stay above t: members are built in this order, and t is built from home.
  DoorHome home;
  DoorUnderTest t;
};

TEST_F(LogTest, HeaderBlockByteForByte) {
  t.state.RunStart = {1996, 2, 7, 3, 9, 5, 3};
  WriteChatLogHeader(t.state);
  EXPECT_EQ(home.Read("CHAT.LOG"), "\xC9\xCD" + kRule +
                                       "\r\n"
                                       "\xB3 Sysop : Hans Sysop\r\n"
                                       "\xB3 User  : Erika Muster\r\n"
                                       "\xB3 Datum : Mittwoch, DEN 07.02.1996\r\n"
                                       "\xB3 Zeit  : 09:05:03 UHR\r\n"
                                       "\xC8\xCD" +
                                       kRule + "\r\n");
}

TEST_F(LogTest, HeaderDatesAndTimes) {
  // The fourth number is the weekday, which is given and not worked out from the date: 0 and 6 are
  // the two ends of WeekdayNames.
  const std::pair<platform::LocalTime, std::string> cases[] = {
      {{1999, 12, 31, 5, 23, 59, 59}, "Freitag, DEN 31.12.1999|23:59:59 UHR"},
      {{2024, 11, 10, 0, 0, 0, 0}, "Sonntag, DEN 10.11.2024|00:00:00 UHR"},
      {{2025, 1, 4, 6, 12, 30, 9}, "Samstag, DEN 04.01.2025|12:30:09 UHR"},
  };
  for (const auto& [time, expected] : cases) {
    SCOPED_TRACE(expected);
    t.state.RunStart = time;
    const std::vector<std::string> lines = testing_support::SplitCrLf(ChatLogHeader(t.state));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[3].substr(10) + "|" + lines[4].substr(10), expected);
  }
}

TEST_F(LogTest, AppendsAfterWhatIsThereAndWritesLinesWithoutTheirEnter) {
  home.Write("CHAT.LOG", "old line\r\n");
  const struct {
    ChatSide side;
    std::string buffer;
  } lines[] = {
      {SysopSide, "hallo\r"},
      {UserSide, "wie\xFFgeht\r"},
      {SysopSide, "\r"},                 // Enter on an empty row
      {UserSide, "abcdefghij"},          // a full row: the key at its edge is logged too
      {SysopSide, "ab\rc"},              // only a CR at the end is the Enter
      {SysopSide, ""},                   // nothing at all still gives a line
      {UserSide, "a\nfake\rline\x1Az"},  // no line end or end of file inside a line
  };
  for (const auto& l : lines) {
    t.state.window(l.side).ChatLogBuffer = l.buffer;
    WriteChatLogLine(t.state, l.side);
    EXPECT_EQ(t.state.window(l.side).ChatLogBuffer, "");
  }
  EXPECT_EQ(home.Read("CHAT.LOG"),
            "old line\r\n"
            "S: hallo\r\n"
            "U: wie\xFFgeht\r\n"
            "S: \r\n"
            "U: abcdefghij\r\n"
            "S: ab c\r\n"
            "S: \r\n"
            "U: a fake line z\r\n");
}

TEST_F(LogTest, CallerNameCannotAddALineToTheHeader) {
  // The CR and LF become two blanks; left as they are, they would make a seventh line.
  t.door.kit->DoorUser().name = "Eve\r\n\xB3 User  : Mallory";
  t.state.RunStart = {1996, 2, 7, 3, 9, 5, 3};
  EXPECT_EQ(testing_support::SplitCrLf(ChatLogHeader(t.state)).size(), 6u);
}

TEST_F(LogTest, DosStyleNameAndMissingDirectory) {
  ::mkdir(home.Path("logs").c_str(), 0755);
  // Backslashes and the upper-case LOGS have to lead to the existing logs directory.
  t.state.config.LOGFILE = home.dir() + "\\LOGS\\chat.log";
  t.state.window(SysopSide).ChatLogBuffer = "x\r";
  WriteChatLogLine(t.state, SysopSide);
  EXPECT_EQ(home.Read("logs/chat.log"), "S: x\r\n");

  // Here the directory is missing, so the error is path not found, not file not found.
  t.state.config.LOGFILE = home.Path("nowhere/chat.log");
  try {
    WriteChatLogHeader(t.state);
    FAIL() << "no I/O error";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.dos_error(), platform::kDosPathNotFound);
  }
}

// The analyser holds the log's lock while it reads or empties the log; a
// line must wait for it rather than land in the middle.
TEST_F(LogTest, WritesWaitForTheLogsLock) {
  home.Write("CHAT.LOG", "");
  // Held by pointer so that it can be let go in mid-test: joining the writer while the lock is
  // held would wait for ever.
  auto lock = std::make_unique<platform::FileLock>(home.Path("CHAT.LOG"));
  std::atomic<bool> written{false};
  std::thread writer([&] {
    t.state.window(UserSide).ChatLogBuffer = "hi\r";
    WriteChatLogLine(t.state, UserSide);
    written = true;
  });
  // Leaves the writer time to reach the lock; however late it gets there, it cannot write before
  // the reset below.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(written);
  EXPECT_EQ(home.Read("CHAT.LOG"), "");
  lock.reset();
  writer.join();
  EXPECT_EQ(home.Read("CHAT.LOG"), "U: hi\r\n");
}

}  // namespace
}  // namespace door
