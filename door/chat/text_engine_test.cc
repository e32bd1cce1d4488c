// The window text engine, driven key by key through the chat loop: what
// each side's window shows, where the cursors stand, what the chat log gets
// and how the counters move.
#include "door/chat/text_engine.h"

#include <gtest/gtest.h>

#include <random>

#include "door/chat/chat_test_rig.h"
#include "platform/cp437.h"

namespace door {
namespace {

using testing_support::Blanks;
using testing_support::ChatRig;
using testing_support::kBackground;
using testing_support::kSysopColors;
using testing_support::kUserColors;
using testing_support::TwoWindows;

using platform::MakeAttr;

TEST(TextEngine, WordThatReachesTheRightEdgeMovesToTheNextRow) {
  ChatRig rig;
  // 28 characters put 'hello' in columns 30-34 and 'worl' in 36-39, so the
  // 'd' arrives with the cursor on column 40, the window's MaxX.
  rig.Sysop("the quick brown fox jumps a hello world");
  rig.Sysop("!\r").Chat();

  EXPECT_EQ(rig.Text(3, 2, 40), "the quick brown fox jumps a hello" + Blanks(6));
  EXPECT_EQ(rig.Text(4, 1, 9), " world!  ");
  EXPECT_EQ(rig.Attr(2, 4), MakeAttr(ColorOf(kSysopColors, CharClass::Lower), kBackground));
  EXPECT_EQ(rig.Attr(7, 4), MakeAttr(ColorOf(kSysopColors, CharClass::Other), kBackground));
  // The 'd' is logged in the row it ended, although it is shown on the next
  // one with its word; the next logged row starts after it.
  EXPECT_EQ(rig.Log(), "S: the quick brown fox jumps a hello world\r\nS: !\r\n");
  EXPECT_EQ(rig.sysop().CursorX, 2);
  EXPECT_EQ(rig.sysop().CursorY, 5);
  EXPECT_EQ(rig.state.counters.RunLines, 2);
  EXPECT_EQ(rig.state.counters.RunChars, 40);
}

TEST(TextEngine, SysopWordOfTheFullWidthEndsAtTheNextCharacter) {
  ChatRig rig;
  const std::string word38 = "abcdefghijklmnopqrstuvwxyz0123456789AB";
  rig.Sysop(word38).Sysop("!k\r").Chat();

  // The '!' ends the word and, at the right edge, the row, without being
  // shown; nothing is carried.
  EXPECT_EQ(rig.Text(3, 2, 40), word38 + " ");
  EXPECT_EQ(rig.Text(4, 2, 4), "k  ");
  // Not shown, but typed: the log keeps it.
  EXPECT_EQ(rig.Log(), "S: " + word38 + "!\r\nS: k\r\n");
  EXPECT_EQ(rig.state.counters.RunChars, 40);
}

TEST(TextEngine, CallerLettersBeyondTheWidthEachEndARowAndCarryTheWord) {
  ChatRig rig;  // caller's window: columns 2-40, rows 14-21
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWX";
  rig.Caller(letters).Chat();

  // Letter 39 and each of the eleven after it end a row: rows 15 to 21,
  // then a clear and rows 14 to 18. The first 38 letters are drawn again
  // at the start of every new row.
  const std::string first38 = letters.substr(0, 38);
  for (int y = 14; y <= 21; ++y) {
    EXPECT_EQ(rig.Text(y, 2, 40), y == 18 ? first38 + " " : Blanks(39)) << "row " << y;
  }
  EXPECT_EQ(rig.caller().CursorX, 40);
  EXPECT_EQ(rig.caller().CursorY, 18);
  // Each row's log line ends with the letter that ended it.
  std::string log = "U: " + letters.substr(0, 39) + "\r\n";
  for (int i = 39; i < 50; ++i) log += "U: " + letters.substr(i, 1) + "\r\n";
  EXPECT_EQ(rig.Log(), log);
  EXPECT_EQ(rig.state.counters.RunLines, 12);
  EXPECT_EQ(rig.state.counters.RunChars, 50);
}

TEST(TextEngine, RowEndOnTheBottomRowClearsTheWindowAndCarriesTheWord) {
  TemplateEntry t = TwoWindows();
  t.SysopMinY = 3, t.SysopMaxY = 4;
  ChatRig rig(t);
  rig.Sysop("one\r");
  // A 36-character word, a space and 'c' fill row 4; the 'a' wraps 'ca'.
  rig.Sysop("abcdefghijklmnopqrstuvwxyz0123456789 carried").Chat();

  EXPECT_EQ(rig.Text(3, 2, 40), "carried" + Blanks(32));
  EXPECT_EQ(rig.Text(4, 2, 40), Blanks(39));
  for (int y = 3; y <= 4; ++y) {
    for (int x = 2; x <= 40; ++x) EXPECT_EQ(rig.Attr(x, y) >> 4, kBackground) << x << "," << y;
    EXPECT_NE(rig.Attr(41, y) >> 4, kBackground) << "the clear stays inside the window";
  }
  EXPECT_EQ(rig.sysop().CursorX, 9);
  EXPECT_EQ(rig.sysop().CursorY, 3);
  EXPECT_EQ(rig.Log(), "S: one\r\nS: abcdefghijklmnopqrstuvwxyz0123456789 ca\r\n");
}

// What each side's keys put into the chat log and the counters.
TEST(TextEngine, KeysInTheChatLogAndCounters) {
  struct Case {
    const char* name;
    std::string sysop, caller, log;
    int chars, lines;
  };
  const Case cases[] = {
      {"hallo and wie geht", "hallo\r", "wie geht\r", "S: hallo\r\nU: wie\xFFgeht\r\n", 12, 2},
      {"CR on an empty row", "\r", "", "S: \r\n", 0, 1},
      {"sysop's space is 32 and counted", "a b\r", "", "S: a b\r\n", 3, 1},
      {"BS takes a character back", "a\b\r", "", "S: \r\n", 1, 1},
      {"BS after the caller's space", "", "ab \b\bc\r", "U: ac\r\n", 3, 1},
      {"Ctrl-C keeps the log buffer",
       "abc\x03"
       "de\r",
       "", "S: abcde\r\n", 5, 1},
      {"BS at the left edge does nothing", "", "abc\x03\b\r", "U: abc\r\n", 3, 1},
      {"caller's Esc is a counted character, a blank in the log", "", "\x1b\r", "U:  \r\n", 1, 1},
      {"Ctrl-R is no text",
       "ab\x12"
       "c\r",
       "", "S: abc\r\n", 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChatRig rig;
    rig.Sysop(c.sysop).Caller(c.caller).Chat();
    EXPECT_EQ(rig.Log(), c.log);
    EXPECT_EQ(rig.state.counters.RunChars, c.chars);
    EXPECT_EQ(rig.state.counters.RunLines, c.lines);
  }
}

// Ctrl-C keeps the log buffer, so it can fill up to its 255 characters
// before a row ends. The key that ends the row is then not stored, yet a
// typed one is still logged with the row; an Enter never is.
TEST(TextEngine, FullLogBufferLogsAllItsCharacters) {
  const std::string chunk = "abcdefghij klmnopqrst uvwxyz012";  // 31 characters
  const std::string word38 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789xy";
  std::string typed;
  for (int i = 0; i < 7; ++i) typed += chunk;
  typed += word38;                           // 255 in all
  for (const char* row_end : {"\r", "!"}) {  // Enter, or a character at the right edge
    SCOPED_TRACE(row_end[0] == '\r' ? "Enter" : "right edge");
    ChatRig rig;
    for (int i = 0; i < 7; ++i) rig.Sysop(chunk + "\x03");
    rig.Sysop(word38).Sysop(row_end).Sysop("k\r").Chat();
    EXPECT_EQ(rig.Log(), "S: " + typed + (row_end[0] == '\r' ? "" : "!") + "\r\nS: k\r\n");
  }
}

// Keys that arrive together (a paste, one network packet) are each handled
// in order; keys that arrive while the door is busy with one (here a hot
// key that lets a second pass) are dropped, on both sides.
TEST(TextEngine, KeysArrivingTogetherAreAllHandledAndKeysDuringWorkAreDropped) {
  ChatRig rig;
  const uint8_t kHook = platform::scan::kCtrlF1;
  rig.state.kit.SetHotKey(kHook, [&] { rig.state.kit.DoorDelay(1000); });
  rig.door.script->Remote("Hallo Erika, klar!\r");
  rig.door.script->Local("Gut, und dir?\r");
  rig.door.script->Remote("ab").Local(platform::EncodeKeyForTerminal({0, kHook}));
  rig.door.script->Remote("lost", 100).Local("gone", 100);
  rig.door.script->Remote("c\r", 2000);
  rig.Chat();
  EXPECT_EQ(rig.Log(),
            "U: Hallo\xFF"
            "Erika,\xFFklar!\r\n"
            "S: Gut, und dir?\r\n"
            "U: abc\r\n");
  EXPECT_EQ(rig.Text(14, 2, 19),
            "Hallo\xFF"
            "Erika,\xFFklar!");
  EXPECT_EQ(rig.Text(3, 2, 14), "Gut, und dir?");
  EXPECT_EQ(rig.state.counters.RunChars, 16 + 13 + 3);
}

TEST(TextEngine, EditingKeysOnTheScreen) {
  ChatRig rig;
  rig.Caller("hey");
  rig.Sysop("ab\b");  // BS blanks the cell it goes back to
  rig.Sysop(
         "xyz\x03"
         "q")
      .Chat();  // Ctrl-C clears the sysop's window only

  EXPECT_EQ(rig.Text(3, 2, 10), "q" + Blanks(8));
  EXPECT_EQ(rig.Text(14, 2, 5), "hey ");
  EXPECT_EQ(rig.sysop().CursorX, 3);
  EXPECT_EQ(rig.sysop().CursorY, 3);
  EXPECT_EQ(rig.sysop().Word, "q");
  EXPECT_EQ(rig.sysop().ChatLogBuffer, "axyzq");
  EXPECT_EQ(rig.caller().CursorX, 5);
  EXPECT_EQ(rig.caller().CursorY, 14);
}

TEST(TextEngine, EachSideColoursByCharacterClass) {
  ChatRig rig;
  rig.Sysop("Zz1\xC3\x84 ");  // Ä typed on the sysop's UTF-8 console
  rig.Caller("Zz1\x8E ").Chat();

  struct Cell {
    int x, y;
    uint8_t ch;
    int fg;
  };
  const Cell cells[] = {
      {2, 3, 'Z', ColorOf(kSysopColors, CharClass::Upper)},
      {3, 3, 'z', ColorOf(kSysopColors, CharClass::Lower)},
      {4, 3, '1', ColorOf(kSysopColors, CharClass::Digits)},
      {5, 3, 0x8E, ColorOf(kSysopColors, CharClass::Other)},
      {6, 3, ' ', ColorOf(kSysopColors, CharClass::Other)},
      {2, 14, 'Z', ColorOf(kUserColors, CharClass::Upper)},
      {3, 14, 'z', ColorOf(kUserColors, CharClass::Lower)},
      {4, 14, '1', ColorOf(kUserColors, CharClass::Digits)},
      {5, 14, 0x8E, ColorOf(kUserColors, CharClass::Other)},
      {6, 14, 0xFF, ColorOf(kUserColors, CharClass::Other)},
  };
  for (const Cell& c : cells) {
    SCOPED_TRACE(testing::Message() << "cell " << c.x << "," << c.y);
    EXPECT_EQ(rig.screen().At(c.x, c.y).ch, c.ch);
    EXPECT_EQ(rig.Attr(c.x, c.y), MakeAttr(c.fg, kBackground));
  }
  EXPECT_EQ(rig.state.counters.RunChars, 9);  // the caller's space is not counted
}

// What the fun font makes of a text: the generator's low bit 0 forces
// upper case.
std::string FunFontOf(std::string_view text, std::mt19937& rng) {
  std::string out;
  for (char c : text) out += (rng() & 1) == 0 ? platform::UpCaseCP437(c) : c;
  return out;
}

TEST(TextEngine, FunFontUpperCasesAtRandomOnItsOwnSideOnly) {
  ChatRig rig;
  rig.state.rng.seed(4711);
  std::mt19937 expected_rng(4711);
  const std::string shown = FunFontOf("abcdefghij", expected_rng);
  // The space before '@normfont', the word and the space that ends it are
  // still typed in the fun font.
  const std::string normfont = FunFontOf("\xFF@normfont\xFF", expected_rng);
  ASSERT_NE(shown, "abcdefghij");
  ASSERT_NE(shown, "ABCDEFGHIJ");

  rig.Caller("@funfont abcdefghij");
  rig.Sysop("abc\r");
  rig.Caller(" @normfont xyz\r").Chat();

  EXPECT_EQ(rig.Text(14, 2, 20), "@funfont\xFF" + shown);
  EXPECT_EQ(rig.Text(3, 2, 4), "abc");
  EXPECT_EQ(rig.Log(), "S: abc\r\nU: @funfont\xFF" + shown + normfont + "xyz\r\n");
  EXPECT_FALSE(rig.caller().FunFont);
  EXPECT_FALSE(rig.sysop().FunFont);
}

TEST(TextEngine, FunFontSwitchesOnlyTheSideThatTypedIt) {
  struct Case {
    std::string sysop, caller;
    bool sysop_on, caller_on;
  };
  const Case cases[] = {
      {"@FunFont ", "", true, false},
      {"", "@FunFont ", false, true},
      {"@funfont @normfont ", "@FUNFONT ", false, true},
      {"@funfont ", "@funfont @NormFont ", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sysop + "|" + c.caller);
    ChatRig rig;
    rig.Sysop(c.sysop).Caller(c.caller).Chat();
    EXPECT_EQ(rig.sysop().FunFont, c.sysop_on);
    EXPECT_EQ(rig.caller().FunFont, c.caller_on);
  }
}

TEST(TextEngine, HalfTypedWordSurvivesATemplateSwitch) {
  TemplateEntry second = TwoWindows();
  second.SysopMinX = 10, second.SysopMaxX = 60, second.SysopMinY = 5, second.SysopMaxY = 8;
  ChatRig rig;
  rig.state.TemplateTable[2] = second;
  rig.state.kit.SetHotKey(platform::scan::kAlt1 + 1, [&] {
    rig.state.CurrentTemplate = 2;
    DrawChatScreen(rig.state);
  });
  rig.Sysop("ab").SysopKey(platform::scan::kAlt1 + 1).Sysop("c").Chat();

  EXPECT_EQ(rig.sysop().Word, "abc");
  EXPECT_EQ(rig.Text(5, 10, 11), "c ");
  EXPECT_EQ(rig.sysop().CursorX, 11);
  EXPECT_EQ(rig.sysop().CursorY, 5);
  EXPECT_EQ(rig.caller().CursorX, second.UserMinX);
  EXPECT_EQ(rig.caller().CursorY, second.UserMinY);
}

// Bounds that do not describe a window on the screen: nothing is drawn
// outside it and nothing spills into the next row.
TEST(TextEngine, ClearChatWindowWithBoundsOffTheScreen) {
  struct Case {
    const char* name;
    int min_x, max_x, min_y, max_y;
    int first_x, last_x;  // blanked columns on row 3, or none when first_x is 0
  };
  const Case cases[] = {
      {"MaxX below MinX", 10, 5, 3, 3, 0, 0},
      {"MaxY below MinY", 2, 40, 4, 3, 0, 0},
      {"right edge past column 80", 70, 85, 3, 3, 70, 80},
      {"left edge before column 1", -3, 4, 3, 3, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemplateEntry t = TwoWindows();
    t.SysopMinX = c.min_x, t.SysopMaxX = c.max_x, t.SysopMinY = c.min_y, t.SysopMaxY = c.max_y;
    ChatRig rig(t);
    platform::Screen& screen = rig.state.kit.screen();
    for (int y = 2; y <= 4; ++y) {
      for (int x = 1; x <= 80; ++x) screen.SetCell(x, y, {'#', 0x07});
    }
    ClearChatWindow(rig.state, SysopSide);
    for (int y = 2; y <= 4; ++y) {
      for (int x = 1; x <= 80; ++x) {
        const bool blanked = y == 3 && c.first_x != 0 && x >= c.first_x && x <= c.last_x;
        ASSERT_EQ(screen.At(x, y).ch, blanked ? ' ' : '#') << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace door
