// The sysop's hot keys through the scripted kit: the keys go in as terminal
// bytes on the sysop's side, the kit runs the door's procedures while the
// door waits for a key, and the screen, the state and the keys that still
// reach the door come out.
#include "door/hotkeys/hotkeys.h"

#include <gtest/gtest.h>

#include <bitset>
#include <filesystem>
#include <string>

#include "door/kit/test_endpoint.h"
#include "platform/keys.h"
#include "testing/temp_dir.h"

namespace door {
namespace {

using platform::scan::kAlt1;
using platform::scan::kAltEquals;
using platform::scan::kAltF1;
using platform::scan::kAltMinus;
using platform::scan::kCtrlF1;
using platform::scan::kShiftF1;

constexpr uint8_t kAltT = 20, kAltA = 30, kAltC = 46, kAltR = 19, kAltM = 50, kAltS = 31,
                  kAltH = 35;

std::string Ext(uint8_t scan) { return platform::EncodeKeyForTerminal({0, scan}); }

// The text of row y, columns x to x + len - 1.
std::string RowText(const platform::Screen& screen, int x, int y, int len) {
  std::string out;
  for (int i = 0; i < len; ++i) out += static_cast<char>(screen.At(x + i, y).ch);
  return out;
}

class HotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state.config.TEMPLPFAD = dir.path() + "/";
    state.config.ANSIPFAD = dir.path() + "/pics/";
    state.config.SYSOPNAME = "Sysop";
    state.TitleLine = std::string(22, ' ') + "Konverso";
    state.TemplateCount = kTemplateCount;
    // Every template draws the same background; its number stands in row 2
    // so a redraw shows which template the screen belongs to.
    testing_support::WriteFileBytes(dir.File("BG.ANS"), "\x1b[2;1HBackground");
    for (int n = 1; n <= kTemplateCount; ++n) {
      TemplateEntry& t = state.TemplateTable[n];
      t.AnsiFile = "BG.ANS";
      t.SysopMinX = 2, t.SysopMaxX = 79, t.SysopMinY = 4, t.SysopMaxY = 12;
      t.UserMinX = 2, t.UserMaxX = 79, t.UserMinY = 14, t.UserMaxY = 22;
      t.SysopNameX = 1, t.SysopNameY = 3, t.UserNameX = 1, t.UserNameY = 13;
    }
    state.CurrentTemplate = 5;
    InstallHotKeys(state);
    Mark();
  }

  // Something on the screen that only a redraw takes away.
  void Mark() {
    door.kit->DoorGotoXY(40, 20);
    door.kit->DoorWrite("MARK");
  }

  // Lets the kit deliver the script while the door waits for keys, as the
  // chat loop does, and returns the keys that reached the door (each with
  // 'L' or 'R' for its side) up to the caller's closing '~', which comes
  // when any hook is done (keys typed while a hook runs are dropped).
  std::string Drive() {
    door.script->Remote("~", 2 * kPictureHoldMs);
    std::string got;
    // Bounded: a door that lost its keys must fail here, not spin.
    for (int i = 0; i < 64; ++i) {
      char ch = door.kit->DoorReadKey();
      bool local = door.kit->DoorLastKeyLocal();
      if (ch == '~' && !local) return got;
      got += local ? 'L' : 'R';
      got += ch;
    }
    ADD_FAILURE() << "the caller's closing key never arrived";
    return got;
  }

  bool Marked() { return RowText(door.kit->screen(), 40, 20, 4) == "MARK"; }

  testing_support::TempDir dir;
  kit::TestDoor door;
  DoorState state{*door.kit, door.clock};
};

TEST_F(HotKeysTest, TemplateKeysSwitchWithinTheTableOnly) {
  struct Case {
    int start;
    uint8_t scan;
    int expected;  // 0: nothing happens, not even a redraw
  } cases[] = {
      {5, kAlt1, 1},      {5, kAlt1 + 8, 9},  {5, kAlt1 + 9, 10},
      {5, kAltMinus, 6},  {5, kAltEquals, 4}, {249, kAltMinus, 250},
      {2, kAltEquals, 1}, {1, kAltEquals, 0}, {250, kAltMinus, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "template " << c.start << ", scan " << int(c.scan));
    state.CurrentTemplate = static_cast<int16_t>(c.start);
    Mark();
    const platform::Screen before = door.kit->screen();
    door.script->Local(Ext(c.scan));
    EXPECT_EQ(Drive(), "");
    if (c.expected == 0) {
      EXPECT_EQ(state.CurrentTemplate, c.start);
      EXPECT_TRUE(door.kit->screen() == before);
    } else {
      EXPECT_EQ(state.CurrentTemplate, c.expected);
      EXPECT_FALSE(Marked());
      EXPECT_EQ(RowText(door.kit->screen(), 1, 2, 10), "Background");
    }
  }
}

TEST_F(HotKeysTest, SwitchKeepsTypedTextAndMovesBothCursorsToTheNewWindows) {
  state.TemplateTable[3].SysopMinX = 10, state.TemplateTable[3].SysopMinY = 5;
  state.TemplateTable[3].UserMinX = 20, state.TemplateTable[3].UserMinY = 16;
  state.window(SysopSide).Word = "hal";
  state.window(SysopSide).ChatLogBuffer = "hal";
  state.window(UserSide).Word = "wi";
  state.window(SysopSide).CursorX = 30;
  state.window(UserSide).CursorX = 40;
  door.script->Local(Ext(kAlt1 + 2));
  Drive();
  EXPECT_EQ(state.CurrentTemplate, 3);
  EXPECT_EQ(state.window(SysopSide).Word, "hal");
  EXPECT_EQ(state.window(SysopSide).ChatLogBuffer, "hal");
  EXPECT_EQ(state.window(UserSide).Word, "wi");
  EXPECT_EQ(state.window(SysopSide).CursorX, 10);
  EXPECT_EQ(state.window(SysopSide).CursorY, 5);
  EXPECT_EQ(state.window(UserSide).CursorX, 20);
  EXPECT_EQ(state.window(UserSide).CursorY, 16);
}

TEST_F(HotKeysTest, AltTwoSwitchesEvenToATemplateTheFileDidNotDefine) {
  state.TemplateTable[2] = TemplateEntry{};
  door.script->Local(Ext(kAlt1 + 1));
  EXPECT_EQ(Drive(), "");
  EXPECT_EQ(state.CurrentTemplate, 2);
  // No picture and no names to draw, the cursors at the entry's zeros.
  EXPECT_FALSE(Marked());
  EXPECT_EQ(RowText(door.kit->screen(), 1, 2, 10), std::string(10, ' '));
  EXPECT_EQ(state.window(SysopSide).CursorX, 0);
  EXPECT_EQ(state.window(UserSide).CursorY, 0);
}

TEST_F(HotKeysTest, AltTTakesThreeDigitsFromTheSysop) {
  struct Case {
    std::string keys;
    int expected;  // 0: nothing happens
  } cases[] = {
      {"000", 0}, {"250", 250}, {"251", 0}, {"007", 7}, {"312", 0}, {"1x23", 123},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    state.CurrentTemplate = 5;
    Mark();
    const platform::Screen before = door.kit->screen();
    door.script->Local(Ext(kAltT));
    door.script->LocalKeys(c.keys);
    // Nothing typed while the number is read reaches the door.
    EXPECT_EQ(Drive(), "");
    if (c.expected == 0) {
      EXPECT_EQ(state.CurrentTemplate, 5);
      // Not even the digits are echoed.
      EXPECT_TRUE(door.kit->screen() == before);
    } else {
      EXPECT_EQ(state.CurrentTemplate, c.expected);
      EXPECT_FALSE(Marked());
    }
  }
}

TEST_F(HotKeysTest, AltTDropsTheCallersKeysAndExtendedKeys) {
  // The caller's digits are lost, and an extended key's scan code (Alt-M's
  // 50 is the code of "2") is no digit.
  door.script->Local(Ext(kAltT));
  door.script->RemoteKeys("9");
  door.script->LocalKeys("1");
  door.script->Local(Ext(kAltM));
  door.script->RemoteKeys("88");
  door.script->LocalKeys("2");
  door.script->Local(Ext(platform::scan::kRight));
  door.script->LocalKeys("3");
  door.script->RemoteKeys("ok");
  EXPECT_EQ(Drive(), "RoRk");
  EXPECT_EQ(state.CurrentTemplate, 123);
}

TEST_F(HotKeysTest, AltAReadsExactlyTwoSysopDigitsAndChangesNothing) {
  const platform::Screen before = door.kit->screen();
  door.script->Local(Ext(kAltA));
  door.script->RemoteKeys("7");
  door.script->LocalKeys("4a23");
  EXPECT_EQ(Drive(), "L3");
  EXPECT_EQ(state.CurrentTemplate, 5);
  EXPECT_TRUE(door.kit->screen() == before);
}

TEST_F(HotKeysTest, PictureKeysShowTheirPictureThenTheChatScreen) {
  struct Case {
    uint8_t scan;
    int picture;
  } cases[] = {
      {kCtrlF1, 1}, {static_cast<uint8_t>(kCtrlF1 + 9), 10}, {kShiftF1, 11},
      {kAltF1, 21}, {static_cast<uint8_t>(kAltF1 + 9), 30},
  };
  for (int k = 1; k <= kPictureCount; ++k) {
    state.PictureList[k] = "P" + std::to_string(k) + ".ANS";
  }
  std::filesystem::create_directory(dir.File("pics"));
  for (int k = 1; k <= kPictureCount; ++k) {
    testing_support::WriteFileBytes(dir.File("pics/P" + std::to_string(k) + ".ANS"),
                                    "\x1b[10;30HPicture-" + std::to_string(k) + "!");
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    const size_t sent = door.remote_output().size();
    door.script->Local(Ext(c.scan));
    // The picture stands until the sysop types, at most for the hold: the
    // key ends the hold at once and is dropped with the picture, and a key
    // a moment later, long before the hold would have run out, is the
    // chat's. Keys of the caller's neither end it nor reach the chat.
    if (c.picture % 2 == 0) {
      door.script->Local("q", 1000).Remote("z", 100);
      EXPECT_EQ(Drive(), "Rz");
    } else {
      door.script->Remote("q", 1000).Remote("z", 1000);
      EXPECT_EQ(Drive(), "");
    }
    const std::string shown = door.remote_output().substr(sent);
    EXPECT_NE(shown.find("Picture-" + std::to_string(c.picture) + "!"), std::string::npos);
    EXPECT_EQ(RowText(door.kit->screen(), 1, 2, 10), "Background");
    EXPECT_EQ(RowText(door.kit->screen(), 30, 10, 8), "        ");
  }
}

TEST_F(HotKeysTest, PictureWithoutAnEntryOrFileShowsNothing) {
  std::filesystem::create_directory(dir.File("pics"));
  state.PictureList[1] = "MISSING.ANS";
  for (uint8_t scan : {kCtrlF1, static_cast<uint8_t>(kCtrlF1 + 1)}) {
    const int64_t start = door.clock.MonotonicMs();
    door.script->Local(Ext(scan)).Remote("q");
    // Nothing to look at, so nothing stands: the next key is the chat's.
    EXPECT_EQ(door.kit->DoorReadKey(), 'q');
    EXPECT_LT(door.clock.MonotonicMs() - start, kPictureHoldMs);
    EXPECT_FALSE(Marked());
    EXPECT_EQ(RowText(door.kit->screen(), 1, 2, 10), "Background");
  }
}

TEST_F(HotKeysTest, StatisticsAndHelpWaitForOneKeyFromEitherSide) {
  testing_support::WriteFileBytes(dir.File("STAT.ANS"), "\x1b[8;5HStatistik");
  testing_support::WriteFileBytes(dir.File("HELP.ANS"), "\x1b[8;5HHilfe");
  state.config.CHATSTAT = dir.path() + "/STAT.ANS";
  state.config.HELPANSI = dir.path() + "/HELP.ANS";
  struct Case {
    uint8_t scan;
    std::string text;
    bool local_key;
  } cases[] = {{kAltS, "Statistik", false}, {kAltH, "Hilfe", true}, {kAltS, "Statistik", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const size_t sent = door.remote_output().size();
    door.script->Local(Ext(c.scan));
    // The key that ends the screen goes nowhere else, an extended one whole.
    if (c.local_key) {
      door.script->Local(Ext(platform::scan::kHome));
    } else {
      door.script->RemoteKeys("x");
    }
    door.script->RemoteKeys("y");
    EXPECT_EQ(Drive(), "Ry");
    EXPECT_NE(door.remote_output().find(c.text, sent), std::string::npos);
    EXPECT_EQ(RowText(door.kit->screen(), 1, 2, 10), "Background");
  }
}

TEST_F(HotKeysTest, MissingStatisticsScreenLeavesACleanScreenUntilTheKey) {
  state.config.CHATSTAT = dir.path() + "/NOSUCH.ANS";
  door.script->Local(Ext(kAltS));
  // The script ends while the door waits for the key: the caller's line is
  // gone and the kit ends the program, with the screen as it was then.
  EXPECT_THROW(
      {
        for (int i = 0; i < 64; ++i) door.kit->DoorReadKey();
      },
      platform::ProgramEnd);
  const platform::Screen& screen = door.kit->screen();
  for (int y = 1; y <= 24; ++y) {
    EXPECT_EQ(RowText(screen, 1, y, 80), std::string(80, ' ')) << "row " << y;
  }
}

TEST_F(HotKeysTest, AltCRedrawsAndAltRResendsTheScreen) {
  state.window(SysopSide).CursorX = 33;
  door.script->Local(Ext(kAltC));
  Drive();
  EXPECT_FALSE(Marked());
  EXPECT_EQ(state.CurrentTemplate, 5);
  EXPECT_EQ(state.window(SysopSide).CursorX, 2);
  EXPECT_EQ(RowText(door.kit->screen(), 1, 2, 10), "Background");

  Mark();
  const size_t sent = door.remote_output().size();
  door.script->Local(Ext(kAltR));
  Drive();
  EXPECT_TRUE(Marked());
  // The whole screen goes to the caller again, background included.
  const std::string resent = door.remote_output().substr(sent);
  EXPECT_NE(resent.find("Background"), std::string::npos);
  EXPECT_NE(resent.find("MARK"), std::string::npos);
}

TEST_F(HotKeysTest, AltMAddsAReplacementPairFromEitherSide) {
  door.script->Local(Ext(kAltM));
  door.script->LocalKeys("cu\r");
  door.script->RemoteKeys("bis bald\r");
  EXPECT_EQ(Drive(), "");
  ASSERT_EQ(state.ReplacementCount, 1);
  EXPECT_EQ(state.ReplacementTable[1].Word, "cu");
  EXPECT_EQ(state.ReplacementTable[1].Replacement, "bis bald ");
  EXPECT_EQ(RowText(door.kit->screen(), 1, 2, 10), "Background");
}

TEST_F(HotKeysTest, OtherSlotsKeepTheKitsKeys) {
  kit::TestDoor fresh;
  DoorState other{*fresh.kit, fresh.clock};
  auto before = fresh.kit->DoorHotKeys();
  InstallHotKeys(other);
  auto& after = fresh.kit->DoorHotKeys();
  std::bitset<kit::kHotKeySlots> door_slots;
  for (int s = 120; s <= 131; ++s) door_slots.set(s);
  for (int s = 84; s <= 113; ++s) door_slots.set(s);
  for (int s : {kAltT, kAltA, kAltC, kAltR, kAltM, kAltS, kAltH}) door_slots.set(s);
  for (int s = 0; s < kit::kHotKeySlots; ++s) {
    EXPECT_EQ(bool(after[s]), door_slots[s] || bool(before[s])) << "slot " << s;
    // A slot the door does not fill keeps the kit's own procedure.
    if (!door_slots[s] && before[s]) {
      EXPECT_EQ(after[s].kit_tag(), before[s].kit_tag()) << "slot " << s;
    }
  }
}

}  // namespace
}  // namespace door
