// The chat screen and the chat loop around the text engine.
#include "door/chat/chat_screen.h"

#include <gtest/gtest.h>

#include "door/chat/chat_test_rig.h"
#include "testing/vterm_oracle.h"

namespace door {
namespace {

using testing_support::Blanks;
using testing_support::ChatRig;
using testing_support::kBackground;
using testing_support::TwoWindows;

using platform::MakeAttr;

TEST(DrawChatScreen, PictureTitleNamesAndBothCursorsHome) {
  TemplateEntry t = TwoWindows();
  t.AnsiFile = "frame.ans";
  t.UserNameX = 30, t.UserNameY = 12;
  ChatRig rig(t);
  testing_support::WriteFileBytes(rig.home.Path("frame.ans"), "\x1b[5;60H\x1b[1;33mPICTURE");
  rig.sysop().CursorX = 17;
  rig.caller().CursorY = 20;
  rig.state.kit.DoorGotoXY(70, 24);
  rig.state.kit.DoorWrite("left over");

  DrawChatScreen(rig.state);

  EXPECT_EQ(rig.Text(5, 60, 66), "PICTURE");
  EXPECT_EQ(rig.Attr(60, 5), MakeAttr(14, 0));
  EXPECT_EQ(rig.Text(1, 1, 31), Blanks(22) + "Konverso ");
  EXPECT_EQ(rig.Text(2, 2, 10), "Sysop Sam");
  EXPECT_EQ(rig.Text(12, 30, 41), "Clara Caller");
  EXPECT_EQ(rig.Text(24, 70, 78), Blanks(9));
  EXPECT_EQ(rig.sysop().CursorX, 2);
  EXPECT_EQ(rig.sysop().CursorY, 3);
  EXPECT_EQ(rig.caller().CursorX, 2);
  EXPECT_EQ(rig.caller().CursorY, 14);
  EXPECT_EQ(rig.screen().Attr() >> 4, kBackground);
}

// The PC's black background and its light grey and white text, on a
// terminal whose own defaults are black on white.
TEST(RunChat, AWhiteTerminalShowsTheChatInThePcsColours) {
  TemplateEntry t = TwoWindows();
  t.Background = 0;
  t.SysopColors = {15, 7, 7, 7};
  t.UserColors = {15, 7, 0, 7};
  ChatRig rig(t);
  rig.Sysop("Hallo Clara, 1995!\r").Caller("Gruss Sam 42\r");
  rig.Chat();
  testing_support::VTermOracle console(platform::Charset::kUtf8);
  console.UseBlackOnWhiteDefaults();
  console.Feed(rig.door.local_output());
  EXPECT_EQ(console.Diff(rig.screen()), "");
  EXPECT_EQ(console.CellAt(2, 3).attr, MakeAttr(15, 0));  // the sysop's H
  EXPECT_EQ(console.CellAt(3, 3).attr, MakeAttr(7, 0));
  EXPECT_EQ(console.CellAt(2, 14).attr, MakeAttr(15, 0));  // the caller's G
}

TEST(RunChat, DrawsOverWhatTheScreenShowedWhenThePictureIsMissing) {
  TemplateEntry t = TwoWindows();
  t.AnsiFile = "missing.ans";
  ChatRig rig(t);
  rig.state.kit.DoorGotoXY(60, 23);
  rig.state.kit.DoorWrite("paging");
  rig.Chat();
  EXPECT_EQ(rig.Text(23, 60, 65), "paging");
  EXPECT_EQ(rig.Text(1, 23, 30), "Konverso");
  EXPECT_EQ(rig.Text(2, 2, 10), "Sysop Sam");
  EXPECT_EQ(rig.Text(13, 2, 13), "Clara Caller");
}

TEST(RunChat, RedrawWipesTheTextButKeepsTheWordsAndBuffers) {
  ChatRig rig;
  rig.state.kit.SetHotKey(platform::scan::AltLetter('c'), [&] { DrawChatScreen(rig.state); });
  rig.Sysop("ab").Caller("xy").SysopKey(platform::scan::AltLetter('c'));
  rig.Sysop("c\r").Chat();

  EXPECT_EQ(rig.Text(3, 2, 4), "c  ");
  EXPECT_EQ(rig.Text(14, 2, 4), Blanks(3));
  EXPECT_EQ(rig.caller().CursorX, 2);
  EXPECT_EQ(rig.caller().Word, "xy");
  EXPECT_EQ(rig.caller().ChatLogBuffer, "xy");
  EXPECT_EQ(rig.Log(), "S: abc\r\n");
}

TEST(RunChat, OnlyTheSysopsEscEndsTheChat) {
  ChatRig rig;
  rig.Caller("\x1b").Sysop("\x1b").Caller("z");
  RunChat(rig.state);

  EXPECT_TRUE(rig.state.EndChat);
  EXPECT_EQ(rig.screen().At(2, 14).ch, 0x1B);  // the caller's Esc is a character
  EXPECT_EQ(rig.screen().At(3, 14).ch, ' ');   // nothing is read after the sysop's
  EXPECT_EQ(rig.state.counters.RunChars, 1);
}

// An extended key is no text: one that a hot key takes runs it, any other
// is dropped whole by the loop, on both sides. Its scan code never passes
// for a character (Up's 72 is "H", Alt-E's 18 is Ctrl-R).
TEST(RunChat, ExtendedKeysNeverReachTheWindowNorTheLog) {
  const uint8_t kAltE = platform::scan::AltLetter('E');
  const uint8_t kAltZ = platform::scan::AltLetter('Z');
  struct Case {
    const char* name;
    bool sysop;
    uint8_t scan;
    bool bound;  // a hook sits in the key's slot
    int hooks_run;
  } cases[] = {
      {"sysop Up, unbound", true, platform::scan::kUp, false, 0},
      {"sysop Ctrl-PgUp outside paging", true, platform::scan::kCtrlPgUp, false, 0},
      {"sysop unassigned Alt-E", true, kAltE, false, 0},
      {"sysop F1", true, platform::scan::kF1, false, 0},
      {"sysop Alt-Z with a hook", true, kAltZ, true, 1},
      {"caller Up", false, platform::scan::kUp, false, 0},
      {"caller Left", false, platform::scan::kLeft, false, 0},
      {"caller Alt-E", false, kAltE, false, 0},
      {"caller Alt-Z, a sysop's hook", false, kAltZ, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatRig rig;
    rig.state.kit.SetHotKey(platform::scan::kUp, nullptr);  // the kit's time key, as after paging
    int hooks_run = 0;
    if (c.bound) rig.state.kit.SetHotKey(c.scan, [&hooks_run] { ++hooks_run; });
    if (c.sysop) {
      rig.Sysop("a").SysopKey(c.scan).Sysop("b\r");
    } else {
      rig.Caller("a").CallerKey(c.scan).Caller("b\r");
    }
    rig.Chat();
    const int y = c.sysop ? 3 : 14;
    EXPECT_EQ(rig.Text(y, 2, 4), "ab ");
    EXPECT_EQ(rig.Log(), std::string(c.sysop ? "S: " : "U: ") + "ab\r\n");
    EXPECT_EQ(rig.state.counters.RunChars, 2);
    EXPECT_EQ(hooks_run, c.hooks_run);
    // The caller saw what "ab" and Enter alone show: no stray cell, and no
    // repaint (the key is no Ctrl-R either).
    ChatRig plain;
    if (c.sysop) {
      plain.Sysop("ab\r");
    } else {
      plain.Caller("ab\r");
    }
    plain.Chat();
    EXPECT_EQ(rig.door.remote_output(), plain.door.remote_output());
  }
}

// Ctrl-R from either side sends the whole screen to the caller again.
TEST(RunChat, CtrlRRepaintsTheCallersScreen) {
  auto remote_bytes = [](bool sysop, const std::string& keys) {
    ChatRig rig;
    if (sysop) {
      rig.Sysop(keys);
    } else {
      rig.Caller(keys);
    }
    rig.Chat();
    return rig.door.remote_output().size();
  };
  for (bool sysop : {true, false}) {
    SCOPED_TRACE(sysop ? "sysop" : "caller");
    const size_t plain = remote_bytes(sysop, "x");
    // A repaint carries at least the title line and both names once more.
    EXPECT_GT(remote_bytes(sysop, "x\x12"), plain + 40);
  }
}

TEST(RunChat, WaitsWithTheCursorAtTheSysopsWritingPosition) {
  ChatRig rig;
  rig.Sysop("hi").Caller("hello").Chat();
  EXPECT_EQ(rig.screen().CursorX(), 4);
  EXPECT_EQ(rig.screen().CursorY(), 3);
}

}  // namespace
}  // namespace door
