// Line input, input fields, the watchdogs, opening and closing the door and
// the system log.
#include <gtest/gtest.h>

#include <filesystem>

#include "door/bbs/system_log.h"
#include "door/kit/kit_test_util.h"
#include "platform/dosfs.h"

namespace kit {
namespace {

namespace sc = platform::scan;
using platform::ProgramEnd;

// KitFixture is a separate base beside gtest's own, so the InputField suite below can join the
// same helpers to a parameterised test.
class KitIo : public ::testing::Test, public KitFixture {};

// Takes n cells of row y from column x0 on, counted from 1, straight from the screen. Blanks and
// fill characters come back too, so asking for a cell more than expected shows whether something
// was drawn too far.
std::string Row(const platform::Screen& s, int y, int x0, int n) {
  std::string out;
  for (int x = x0; x < x0 + n; ++x) out += static_cast<char>(s.At(x, y).ch);
  return out;
}

// The limit of 4 counts what the line holds, not the keys typed: abc less the c leaves ab, the
// arrow goes with its scan code, \x01 is dropped as a control character, x and y fill the line and
// z is neither kept nor echoed.
TEST_F(KitIo, ReadLineEchoesTakesBackspaceFromBothSidesAndStopsAtTheLimit) {
  TestDoor d(Options());
  d.kit->DoorGotoXY(33, 15);
  d.script->LocalKeys("ab").RemoteKeys("c\x08").Local(Ext(sc::kLeft)).LocalKeys("\x01xyz\r");
  EXPECT_EQ(d.kit->DoorReadLine(4), "abxy");
  EXPECT_EQ(Row(d.kit->screen(), 15, 33, 6), "abxy  ");
}

// From column 78 the letters a, b and c take 78 to 80, and d and e land in columns 1 and 2 of row
// 4. Four backspaces must blank those two, then go back up to 80 and 79, so X lands in 79 and the
// cursor rests on 80. The c is the delicate one: with a wrap pending the cursor still stands on
// its cell, not behind it.
TEST_F(KitIo, ReadLineTakesBackTheCellsOfALineThatRanPastColumn80) {
  TestDoor d(Options());
  d.kit->DoorGotoXY(78, 3);
  d.script->LocalKeys("abcde\x08\x08\x08\x08X\r");
  EXPECT_EQ(d.kit->DoorReadLine(), "aX");
  EXPECT_EQ(Row(d.kit->screen(), 3, 78, 3), "aX ");
  EXPECT_EQ(Row(d.kit->screen(), 4, 1, 3), "   ");
  EXPECT_EQ(d.kit->screen().CursorX(), 80);
  EXPECT_EQ(d.kit->screen().CursorY(), 3);
}

struct FieldCase {
  std::string start;
  std::string keys;  // typed on the console
  std::string text;  // what the variable holds at the end
  int result;
};

class InputField : public ::testing::TestWithParam<FieldCase>, public KitFixture {};

TEST_P(InputField, TakesAllowedKeysUpToTheWidthAndEndsOnAnExitKey) {
  TestDoor d(Options());
  std::bitset<256> allowed, exits;
  for (int c = 32; c < 256; ++c) allowed.set(c);
  // 1 and 2 are the codes DoorInputField gives for the up and down arrows; 13 and 27 are Enter and
  // Escape, returned as typed.
  for (int c : {1, 2, 13, 27}) exits.set(c);
  // As paging does it: the arrows are no longer the kit's time keys.
  d.kit->SetHotKey(sc::kUp, nullptr);
  d.kit->SetHotKey(sc::kDown, nullptr);
  d.kit->DoorGotoXY(8, 15);
  d.script->Local(GetParam().keys);
  std::string text = GetParam().start;
  EXPECT_EQ(d.kit->DoorInputField(text, 5, allowed, exits, '.'), GetParam().result);
  EXPECT_EQ(text, GetParam().text);
  // The expected field is the text padded with the fill to the width of 5. The sixth cell read
  // must still be blank, as the fill may not run past the field.
  std::string shown = text.substr(0, 5);
  shown.resize(5, '.');
  EXPECT_EQ(Row(d.kit->screen(), 15, 8, 6), shown + " ");
}

// In the fourth case \x03 and \x07 are neither allowed nor exit keys and the left arrow has no
// code, so all three are passed over and only a and b stay before the down arrow returns 2.
INSTANTIATE_TEST_SUITE_P(
    Keys, InputField,
    ::testing::Values(FieldCase{"", "abc\r", "abc", 13},
                      FieldCase{"", "abcdefg\x1b", "abcde", 27},  // full at the width
                      FieldCase{"xy", "\x08z" + Ext(sc::kUp), "xz", 1},
                      FieldCase{"", "a\x03\x07" + Ext(sc::kLeft) + "b" + Ext(sc::kDown), "ab", 2},
                      FieldCase{"", "\r", "", 13}));

TEST_F(KitIo, TheInputFieldShowsTheTextAndTheFillWithTheCursorBehindTheText) {
  TestDoor d(Options());
  d.kit->DoorGotoXY(8, 15);
  std::string text = "Hi";
  std::bitset<256> exits;
  exits.set(13);
  d.script->LocalKeys("\r");
  // Every character is allowed here, Enter too, yet Enter ends the field because exit keys are
  // looked at first. A width of 65 from column 8 fills up to column 72, and the cursor waits at
  // 10, behind the two letters.
  d.kit->DoorInputField(text, 65, std::bitset<256>().set(), exits, '_');
  const platform::Screen& s = d.kit->screen();
  EXPECT_EQ(Row(s, 15, 8, 3), "Hi_");
  EXPECT_EQ(s.At(72, 15).ch, '_');
  EXPECT_EQ(s.At(73, 15).ch, ' ');
  EXPECT_EQ(s.CursorX(), 10);
}

TEST_F(KitIo, TheTimeLimitWarnsAMinuteAheadThenEndsTheDoor) {
  // The ninth line of DOOR32.SYS holds the minutes left, here 2, so the limit falls at 120 s.
  PutFile(home.File("DOOR32.SYS"),
          "2\r\n-1\r\n38400\r\nRA\r\n1\r\nErika\r\nE\r\n10\r\n2\r\n1\r\n1\r\n");
  KitOptions o = Options();
  o.dropfile = home.File("DOOR32.SYS");
  TestDoor d(o);
  d.kit->DoorOpen();
  d.script->RemoteKeys("a");
  d.script->Remote("b", 70 * 1000);
  // Each delay counts from the key before, so c would come at 130 s, after the limit has ended the
  // door.
  d.script->Remote("c", 60 * 1000);
  EXPECT_EQ(d.kit->DoorReadKey(), 'a');
  EXPECT_EQ(d.kit->DoorReadKey(), 'b');  // 70 s in: the warning is on both screens
  EXPECT_NE(d.remote_output().find("One minute left"), std::string::npos);
  EXPECT_NE(d.local_output().find("One minute left"), std::string::npos);
  // 50 seconds are left at this point, and only whole minutes count.
  EXPECT_EQ(d.kit->DoorMinutesLeft(), 0);
  EXPECT_THROW(d.kit->DoorReadKey(), ProgramEnd);
  EXPECT_EQ(d.clock.MonotonicMs(), 120 * 1000);
  EXPECT_NE(Log().find("Time limit exceeded.\r\n"), std::string::npos);
}

TEST_F(KitIo, InactivityWarnsAndEndsWhenNeitherSideTypes) {
  PutFile(home.File("RADU.INI"), "[caller]\ninactivity = 100\n");
  TestDoor d(Options());
  d.kit->DoorOpen();
  d.script->RemoteKeys("a");
  d.script->Local("b", 90 * 1000);  // a key from either side counts
  d.script->Remote("c", 95 * 1000);
  d.script->Remote("d", 200 * 1000);
  EXPECT_EQ(d.kit->DoorReadKey(), 'a');
  EXPECT_EQ(d.kit->DoorReadKey(), 'b');
  EXPECT_NE(d.remote_output().find("No key for a while"), std::string::npos);  // at 50 s
  EXPECT_EQ(d.kit->DoorReadKey(), 'c');
  try {
    d.kit->DoorReadKey();
    ADD_FAILURE();
  } catch (const ProgramEnd& e) {
    EXPECT_EQ(e.exit_code(), 0);
  }
  // The last key, c, came at 185 s and the limit of 100 s runs from there; d would have come at
  // 385 s. Had the sysop's b not counted, the door would have ended before c.
  EXPECT_EQ(d.clock.MonotonicMs(), (90 + 95 + 100) * 1000);
  EXPECT_NE(Log().find("Inactivity time-out.\r\n"), std::string::npos);
}

TEST_F(KitIo, AMissingDropFileStopsTheDoorBeforeAnyLogLine) {
  KitOptions o = Options();
  o.dropfile = home.File("DOOR.SYS");
  TestDoor d(o);
  testing::internal::CaptureStderr();
  try {
    d.kit->DoorOpen();
    ADD_FAILURE();
  } catch (const ProgramEnd& e) {
    EXPECT_NE(e.exit_code(), 0);
    d.kit->DoorClose(e.exit_code(), e.what());
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("DOOR.SYS"), std::string::npos);
  EXPECT_NE(d.local_output().find("DOOR.SYS"), std::string::npos);
  // The reason goes to stderr and the sysop's screen, but the caller's line must not show it.
  EXPECT_EQ(d.remote_output().find("DOOR.SYS"), std::string::npos);
  EXPECT_EQ(Log(), "");
}

TEST_F(KitIo, OpenTakesTheCallerFromTheDropFileAndCloseWritesTheTimeBack) {
  std::string door_sys;
  for (int i = 1; i <= 52; ++i) {
    const char* v = i == 4    ? "3"
                    : i == 10 ? "Erika Muster"
                    : i == 14 ? "SECRET"
                    : i == 19 ? "30"
                              : "";
    door_sys += std::string(v) + "\r\n";
  }
  PutFile(home.File("DOOR.SYS"), door_sys);
  PutFile(home.File("RADU.INI"), "[bbs]\nnode = 9\nsystem_log = BBS.LOG\nflavour = x\n");
  KitOptions o = Options();
  // The name is given in lower case although the file is DOOR.SYS, so the drop file has to be
  // found whatever its case.
  o.dropfile = home.File("door.sys");
  TestDoor d(o);
  d.kit->DoorOpen();
  EXPECT_EQ(d.kit->DoorUser().name, "Erika Muster");
  EXPECT_EQ(d.kit->DoorUser().node, 3);  // the drop file's node before RADU.INI's
  d.kit->DoorSystemLog("\xB3 hello");
  // The down arrow is still the kit's hot key here: it takes a minute off and never reaches the
  // door, so the read below returns q. Of 30 minutes, 3 pass and 1 is taken, which leaves 26, or
  // 1560 seconds.
  d.script->Local(Ext(sc::kDown), 3 * 60 * 1000);  // three minutes, then one less
  d.script->LocalKeys("q");
  d.kit->DoorReadKey();
  d.kit->DoorClose();
  const std::string log = FileText(home.File("BBS.LOG"));
  EXPECT_EQ(log.substr(0, 13), "09:05:03 [3] ");
  EXPECT_NE(log.find("unknown setting [bbs] flavour"), std::string::npos);
  EXPECT_NE(log.find("09:05:03 [3] \xB3 hello\r\n"), std::string::npos);
  EXPECT_EQ(log.find("SECRET"), std::string::npos);
  const std::string back = FileText(home.File("DOOR.SYS"));
  EXPECT_NE(back.find("\r\nSECRET\r\n"), std::string::npos);      // kept as it was
  EXPECT_NE(back.find("\r\n1560\r\n26\r\n"), std::string::npos);  // 26 minutes left
}

TEST_F(KitIo, ADoorSysThatCannotBeWrittenBackIsLoggedAndEndsWithItsError) {
  PutFile(home.File("DOOR.SYS"), "COM1:\r\n");
  KitOptions o = Options();
  o.dropfile = home.File("DOOR.SYS");
  TestDoor d(o);
  d.kit->DoorOpen();
  // The name is no file to replace any more when the door ends.
  std::filesystem::remove(home.File("DOOR.SYS"));
  // A directory under that name cannot be replaced by a file, whichever user runs the test.
  std::filesystem::create_directory(home.File("DOOR.SYS"));
  try {
    d.kit->DoorClose();
    ADD_FAILURE() << "the failed write-back went unreported";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.dos_error(), platform::kDosAccessDenied);
    EXPECT_NE(Log().find(e.what()), std::string::npos) << Log();
  }
  EXPECT_TRUE(std::filesystem::is_directory(home.File("DOOR.SYS")));
}

TEST_F(KitIo, ANodeOnTheCommandLineWins) {
  KitOptions o = Options();
  o.node = 7;
  TestDoor d(o);
  d.kit->DoorOpen();
  d.kit->DoorSystemLog("x");
  // The whole log is compared, so opening the door must not add a line of its own.
  EXPECT_EQ(Log(), "09:05:03 [7] x\r\n");
}

TEST(SystemLog, OneLineWithTimeAndNodeAndNoLineEndsInside) {
  // CR and LF turn into one blank each, which is why two stand between a and b.
  EXPECT_EQ(SystemLogLine({1996, 2, 7, 3, 1, 2, 3}, 12, "a\r\nb"), "01:02:03 [12] a  b\r\n");
}

TEST_F(KitIo, AFailureEndRecordsItsReasonOnce) {
  TestDoor d(Options());
  d.kit->DoorOpen();
  d.kit->DoorClose(101, "CHAT.LOG: disk full (error 101)");
  // A second close must add nothing, neither its own reason nor the first one again.
  d.kit->DoorClose(101, "again");
  EXPECT_EQ(Log(), "09:05:03 [1] CHAT.LOG: disk full (error 101)\r\n");
}

}  // namespace
}  // namespace kit
