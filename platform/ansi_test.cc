/*
 * Feeds short byte strings to the ANSI interpreter and checks the Screen that comes out: cursor,
 * attribute, cell contents and pending wrap. Apply runs one string on a fresh screen and Text
 * reads back a run of cells; several tests loop over tables of input and expected result. The
 * tests of the Ctrl-Z stop and of split input drive an AnsiInterpreter directly, because its parse
 * state has to live across several Feed calls.
 */
#include "platform/ansi.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace platform {
namespace {

using namespace std::string_literals;

Screen Apply(std::string_view bytes) {
  Screen s;
  ApplyAnsi(s, bytes);
  return s;
}

// Returns the raw CP437 bytes of n cells from column x, blanks included, so expected strings must
// spell out trailing spaces.
std::string Text(const Screen& s, int x, int y, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>(s.At(x + i, y).ch);
  return out;
}

TEST(AnsiTest, CursorMovesClampAndDefault) {
  // H takes the row first, so 5;10 is column 10 of row 5. A tab goes to (x - 1) / 8 * 8 + 9:
  // column 8 gives 9, column 9 gives 17, and 79 gives 81, which is clamped to 80. The literals
  // with ESC 7 and ESC 8 are split because a hex escape would swallow the digit after it.
  struct Case {
    const char* bytes;
    int x, y;
  } cases[] = {
      {"\x1b[5;10H", 10, 5},
      {"\x1b[5;10f", 10, 5},
      {"\x1b[H", 1, 1},
      {"\x1b[;7H", 7, 1},
      {"\x1b[0;0H", 1, 1},
      {"\x1b[99;99H", 80, 25},
      {"\x1b[9;9H\x1b[A", 9, 8},
      {"\x1b[9;9H\x1b[3B", 9, 12},
      {"\x1b[9;9H\x1b[0C", 10, 9},
      {"\x1b[9;9H\x1b[20D", 1, 9},
      {"\x1b[9;9H\x1b[100A", 9, 1},
      {"ab\x1b[s\x1b[20;20H\x1b[u", 3, 1},
      {"ab\x1b"
       "7\x1b[20;20H\x1b"
       "8",
       3, 1},
      {"abc\r", 1, 1},
      {"abc\n", 4, 2},
      {"abc\b\b", 2, 1},
      {"\b", 1, 1},
      {"a\t", 9, 1},
      {"\x1b[1;8H\t", 9, 1},
      {"\x1b[1;9H\t", 17, 1},
      {"\x1b[1;79H\t\t", 80, 1},
  };
  for (const Case& c : cases) {
    const Screen s = Apply(c.bytes);
    EXPECT_EQ(s.CursorX(), c.x) << c.bytes;
    EXPECT_EQ(s.CursorY(), c.y) << c.bytes;
  }
}

TEST(AnsiTest, SgrUsesPcAttributes) {
  // The byte holds blink in 0x80, ground in bits 4 to 6, bright in 0x08 and text in bits 0 to 2.
  // Thus 1;32;41 is 0x4A, and the 7 that follows swaps text 2 with ground 4 but keeps bright:
  // 0x2C. In the last case 38;5;9 is passed over as a unit, otherwise its 5 would switch on blink.
  struct Case {
    const char* bytes;
    uint8_t attr;
  } cases[] = {
      {"\x1b[31m", 0x04},     // ANSI red is PC 4
      {"\x1b[34m", 0x01},     // ANSI blue is PC 1
      {"\x1b[33;46m", 0x36},  // brown on cyan
      {"\x1b[1;33m", 0x0E},   // bright: yellow
      {"\x1b[1;33;22m", 0x06},
      {"\x1b[5;44m", 0x97},  // blink bit
      {"\x1b[5;44;25m", 0x17},
      {"\x1b[1;32;41m\x1b[7m", 0x2C},  // reverse: red text, green ground, still bright
      {"\x1b[32;41;7;27m", 0x42},
      {"\x1b[7m\x1b[34m", 0x10},  // a colour set while reversed is the ground
      {"\x1b[1;5;31;42m\x1b[0m", 0x07},
      {"\x1b[1;31;44m\x1b[m", 0x07},  // no parameter is 0
      {"\x1b[35;45m\x1b[39;49m", 0x07},
      {"\x1b[36;2;38;5;9m", 0x03},  // unknown parameters change nothing
  };
  for (const Case& c : cases) {
    Screen s = Apply(c.bytes);
    EXPECT_EQ(s.Attr(), c.attr) << c.bytes;
    // SGR does not move the cursor, so this lands at 1,1 and shows that the attribute also reaches
    // printed cells.
    s.Put('x');
    EXPECT_EQ(s.At(1, 1).attr, c.attr) << c.bytes;
  }
}

TEST(AnsiTest, ErasesInTheCurrentAttribute) {
  Screen s = Apply("xxxxxxxx\r\nyyyyyyyy\x1b[1;4H\x1b[44m\x1b[K");
  EXPECT_EQ(Text(s, 1, 1, 5), "xxx  ");
  EXPECT_EQ(s.At(80, 1), (Cell{' ', 0x17}));
  EXPECT_EQ(s.CursorX(), 4);
  // Mode 1 includes the cursor's own cell: columns 1 to 4 go blank and column 5 is the first x
  // left.
  s = Apply("xxxxxxxx\r\nyyyyyyyy\x1b[1;4H\x1b[1K");
  EXPECT_EQ(Text(s, 1, 1, 6), "    xx");
  s = Apply("xxxxxxxx\r\nyyyyyyyy\x1b[1;4H\x1b[2K");
  EXPECT_EQ(Text(s, 1, 1, 8), "        ");
  EXPECT_EQ(Text(s, 1, 2, 2), "yy");
  s = Apply("xxxxxxxx\r\nyyyyyyyy\x1b[1;4H\x1b[J");
  EXPECT_EQ(Text(s, 1, 1, 4), "xxx ");
  EXPECT_EQ(Text(s, 1, 2, 2), "  ");
  s = Apply("xxxxxxxx\r\nyyyyyyyy\x1b[2;4H\x1b[1J");
  EXPECT_EQ(Text(s, 1, 1, 2), "  ");
  EXPECT_EQ(Text(s, 1, 2, 6), "    yy");
  s = Apply("xxxx\x1b[10;10H\x1b[41m\x1b[2J");
  EXPECT_EQ(s.At(1, 1), (Cell{' ', 0x47}));
  EXPECT_EQ(s.CursorX(), 1);  // 2J homes the cursor, as ANSI.SYS does
  EXPECT_EQ(s.CursorY(), 1);
}

TEST(AnsiTest, ControlBytesAreGlyphsButTheFormattingOnes) {
  // The s suffix keeps the length, so the 0x00 reaches the interpreter; a plain literal would end
  // there.
  const Screen s = Apply("\x01\x02\x07\x0b\x0c\x7f\x1b[2;1H\x00\x1f"s);
  EXPECT_EQ(Text(s, 1, 1, 5), "\x01\x02\x0b\x0c\x7f");  // the bell is not drawn
  EXPECT_EQ(s.At(1, 2).ch, 0x00);
  EXPECT_EQ(s.At(2, 2).ch, 0x1F);
}

TEST(AnsiTest, WrapsAfterColumn80AndScrollsAtTheBottom) {
  Screen s = Apply("top\x1b[25;79HAB");
  EXPECT_EQ(s.At(1, 1).ch, 't');  // the last cell does not scroll by itself
  EXPECT_TRUE(s.WrapPending());
  // B fills column 80 and only leaves a wrap pending. C carries it out: the screen scrolls, AB
  // moves up to row 24 and C starts row 25.
  s = Apply("top\x1b[25;79HABC");
  EXPECT_EQ(s.At(1, 1).ch, ' ');
  EXPECT_EQ(Text(s, 79, 24, 2), "AB");
  EXPECT_EQ(s.At(1, 25).ch, 'C');
  s = Apply("top\x1b[25;1H\n");
  EXPECT_EQ(s.At(1, 1).ch, ' ');
}

TEST(AnsiTest, CtrlZEndsThePicture) {
  Screen s;
  AnsiInterpreter ai(s);
  EXPECT_TRUE(ai.Feed("ab"));
  EXPECT_FALSE(ai.Feed("c\x1aSAUCE00 title"));
  EXPECT_FALSE(ai.Feed("more"));
  EXPECT_EQ(Text(s, 1, 1, 4), "abc ");
  // Reset clears the stop but not the screen or its cursor, so d follows abc in column 4.
  ai.Reset();
  EXPECT_TRUE(ai.Feed("d"));
  EXPECT_EQ(s.At(4, 1).ch, 'd');
  // Inside a sequence, too: the record after it must not be shown.
  s = Apply("\x1b[1\x1aSAUCE");
  EXPECT_EQ(s.At(1, 1).ch, ' ');
}

TEST(AnsiTest, BrokenSequencesAreSkipped) {
  // 5000 nines overrun the 32 parameter bytes that are kept, so that sequence is dropped. Twenty
  // nines fit, their value is capped at 9999 and the cursor stops at column 80, which leaves 78
  // blanks between a and b.
  struct Case {
    std::string bytes;
    std::string row;  // row 1 afterwards
  } cases[] = {
      {"a\x1b[?25lb", "ab"},  // private mode
      {"a\x1b[=7hb", "ab"},
      {"a\x1b[1 qb", "ab"},      // intermediate byte
      {"a\x1b[38:5:1mb", "ab"},  // sub-parameters
      {"a\x1b[5Zb", "ab"},       // unknown final
      {"a\x1b"
       "cb",
       "ab"},  // unknown escape
      {"a\x1b\x1b[1Cb", "a b"},
      {"a\x1b[" + std::string(5000, '9') + "Cb", "ab"},  // endless parameters
      {"a\x1b[2\rb", "b"},                               // a control ends the sequence and acts
      {"a\x1b[2\x84"
       "b",
       "a\x84"
       "b"},  // so does a CP437 letter
      {"a\x1b[99999999999999999999Cb", std::string("a") + std::string(78, ' ') + "b"},
  };
  for (const Case& c : cases) {
    const Screen s = Apply(c.bytes);
    std::string row = Text(s, 1, 1, 80);
    // On an all-blank row the search gives npos, and npos + 1 is 0, so the whole row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    EXPECT_EQ(row, c.row) << c.bytes.substr(0, 40);
  }
}

// A picture that uses every kind of sequence, split anywhere, parses the same.
TEST(AnsiTest, SplitFeedsParseAsOne) {
  const std::string picture =
      "\x1b[0;1;33;44m\x1b[2J\x1b[3;5H\xc9\xcd\xcd\xbb\x1b[s\x1b[12;70H\x1b[5;31mhi\x1b[u"
      "\x1b[22;25;7mX\x1b[27m\x1b"
      "7\x1b[B\x1b[3C\x1b[2Dz\x1b"
      "8\tT\x1b[K\r\n\x01\x1b[?7h"
      "\x1b[25;79Hend\x1b[1;1fok";
  const Screen whole = Apply(picture);
  for (size_t cut = 0; cut <= picture.size(); ++cut) {
    Screen s;
    AnsiInterpreter ai(s);
    ai.Feed(std::string_view(picture).substr(0, cut));
    ai.Feed(std::string_view(picture).substr(cut));
    ASSERT_EQ(s, whole) << "cut at " << cut;
  }
  // The fixed seed repeats the same splits on each run. A piece may be 0 bytes long, so empty
  // feeds are covered too.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    Screen s;
    AnsiInterpreter ai(s);
    for (size_t i = 0; i < picture.size();) {
      const size_t n = std::uniform_int_distribution<size_t>(0, 5)(rng);
      ai.Feed(std::string_view(picture).substr(i, n));
      i += n;
    }
    ASSERT_EQ(s, whole) << "round " << round;
  }
}

}  // namespace
}  // namespace platform
