/*
 * Drives an 80 by 25 text screen, its cells counted from 1, through its public calls and reads
 * back cells, cursor, attribute and row versions. Writing puts a character and the current
 * attribute at the cursor; a full row sets a pending wrap that the next character carries out,
 * scrolling if the cursor is on row 25. Tests build their own Screen, so no state passes between
 * them.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace platform {
namespace {

// Only blanks at the end go, so an untouched row gives an empty string; attributes are not looked
// at.
std::string RowText(const Screen& s, int y) {
  std::string out;
  for (int x = 1; x <= kScreenCols; ++x) out += static_cast<char>(s.At(x, y).ch);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

TEST(ScreenTest, StartsBlankLightGreyOnBlack) {
  Screen s;
  EXPECT_EQ(s.At(1, 1), (Cell{' ', 0x07}));
  EXPECT_EQ(s.At(80, 25), (Cell{' ', 0x07}));
  EXPECT_EQ(s.CursorX(), 1);
  EXPECT_EQ(s.CursorY(), 1);
  EXPECT_FALSE(s.WrapPending());
}

// A renderer passes over a row whose version it has seen: every change of
// a row's cells must give it a new one, and nothing else may.
TEST(ScreenTest, EveryChangeOfARowGivesItANewVersion) {
  struct Case {
    const char* what;
    std::function<void(Screen&)> change;
    std::vector<int> rows;  // those that change
  };
  // The cursor stands at column 5 of row 3 in all cases. The 80 characters of the wrap case
  // therefore fill columns 5 to 80 with 76 and put the last 4 on row 4.
  const std::vector<Case> cases = {
      {"Put", [](Screen& s) { s.Put('x'); }, {3}},
      {"Write", [](Screen& s) { s.Write("xy"); }, {3}},
      {"RepeatChar", [](Screen& s) { s.RepeatChar('-', 2); }, {3}},
      {"a wrap past column 80", [](Screen& s) { s.Write(std::string(80, 'x')); }, {3, 4}},
      {"SetCell",
       [](Screen& s) {
         s.SetCell(7, 9, {'x', 0x1E});
       },
       {9}},
      {"ClearToEndOfLine", [](Screen& s) { s.ClearToEndOfLine(); }, {3}},
      {"Clear", [](Screen& s) { s.Clear(); }, {1, 3, 25}},
      {"ScrollUp", [](Screen& s) { s.ScrollUp(); }, {1, 3, 24, 25}},
      {"a line feed at row 25",
       [](Screen& s) {
         s.GotoXY(1, 25);
         s.LineFeed();
       },
       {1, 3, 25}},
      {"only the cursor and colours",
       [](Screen& s) {
         s.GotoXY(40, 20);
         s.SetAttr(0x4F);
         // From row 20 this reaches row 21 without scrolling, so no cell changes.
         s.NewLine();
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen s;
    s.GotoXY(5, 3);
    const Screen before = s;
    c.change(s);
    for (int y = 1; y <= kScreenRows; ++y) {
      // The lists name rows that must change, for Clear and the scrolls just a sample. Rows
      // outside a list are compared only when the list is empty.
      const bool listed = std::find(c.rows.begin(), c.rows.end(), y) != c.rows.end();
      if (listed) {
        EXPECT_NE(s.RowVersion(y), before.RowVersion(y)) << "row " << y;
      } else if (c.rows.empty()) {
        EXPECT_EQ(s.RowVersion(y), before.RowVersion(y)) << "row " << y;
      }
    }
  }
}

// A copy keeps the versions; a change to it gives a version that neither
// the original nor another copy changed alike can hold.
TEST(ScreenTest, ACopyKeepsTheVersionsUntilEitherChanges) {
  Screen s;
  const Screen a = s;
  EXPECT_EQ(a.RowVersion(2), s.RowVersion(2));
  Screen b = s, c = s;
  b.SetCell(1, 2, {'b', 0x07});
  c.SetCell(1, 2, {'c', 0x07});
  EXPECT_NE(b.RowVersion(2), s.RowVersion(2));
  // Both copies start from one version and change once. Versions counted per screen would come out
  // equal here, and a renderer going from one copy to the other would pass over the row.
  EXPECT_NE(b.RowVersion(2), c.RowVersion(2));
  EXPECT_TRUE(a == s);  // versions are no part of what a screen shows
  EXPECT_FALSE(b == s);
}

TEST(ScreenTest, ColoursKeepTheOtherBits) {
  Screen s;
  s.SetAttr(MakeAttr(1, 2, true));
  s.SetForeground(14);
  EXPECT_EQ(s.Attr(), MakeAttr(14, 2, true));
  s.SetBackground(9);  // only 0-7 exist; the blink bit must survive
  EXPECT_EQ(s.Attr(), MakeAttr(14, 1, true));
  s.Put('x');
  // 0x9E is blink 0x80, background 1 in bits 4 to 6 (0x10) and foreground 14 (0x0E).
  EXPECT_EQ(s.At(1, 1), (Cell{'x', 0x9E}));
}

TEST(ScreenTest, PutAtColumn80WaitsThenWraps) {
  Screen s;
  s.GotoXY(79, 3);
  s.Write("ab");
  EXPECT_EQ(s.CursorX(), 80);
  EXPECT_EQ(s.CursorY(), 3);
  EXPECT_TRUE(s.WrapPending());
  EXPECT_EQ(s.At(80, 3).ch, 'b');
  EXPECT_EQ(s.At(1, 4).ch, ' ');  // nothing drawn yet on the next row
  s.Put('c');
  EXPECT_EQ(s.At(1, 4).ch, 'c');
  EXPECT_EQ(s.CursorX(), 2);
  EXPECT_EQ(s.CursorY(), 4);
  EXPECT_FALSE(s.WrapPending());
}

TEST(ScreenTest, MovesCancelAPendingWrap) {
  Screen s;
  s.GotoXY(80, 1);
  s.Put('a');
  // Going to the column the cursor already shows still counts as a move and drops the wrap.
  s.GotoXY(80, 1);
  s.Put('b');  // overwrites, no wrap
  EXPECT_EQ(s.At(80, 1).ch, 'b');
  EXPECT_EQ(s.At(1, 2).ch, ' ');
  s.CarriageReturn();
  EXPECT_FALSE(s.WrapPending());
  s.GotoXY(80, 2);
  s.Put('c');
  s.LineFeed();  // column stays, the wrap is spent
  s.Put('d');
  EXPECT_EQ(s.At(80, 3).ch, 'd');
  // Had the wrap outlived the line feed, 'd' would have landed here instead of in column 80 of row
  // 3.
  EXPECT_EQ(s.At(1, 4).ch, ' ');
}

TEST(ScreenTest, LastCellDoesNotScrollUntilTheNextPut) {
  Screen s;
  s.GotoXY(1, 1);
  s.Put('T');
  s.GotoXY(80, 25);
  s.Put('Z');
  EXPECT_EQ(s.At(1, 1).ch, 'T');
  EXPECT_EQ(s.At(80, 25).ch, 'Z');
  s.SetAttr(0x1F);
  s.Put('n');  // wraps below the last row: everything moves up one
  EXPECT_EQ(s.At(1, 1).ch, ' ');
  EXPECT_EQ(s.At(80, 24).ch, 'Z');
  EXPECT_EQ(s.At(1, 25), (Cell{'n', 0x1F}));
  EXPECT_EQ(s.At(2, 25), (Cell{' ', 0x1F}));  // new row in the current attribute
  EXPECT_EQ(s.CursorY(), 25);
}

TEST(ScreenTest, NewLineScrollsAtTheBottom) {
  Screen s;
  // 26 numbers on 25 rows make one scroll, which pushes "0" off the top. The last number gets no
  // NewLine, since that would scroll "1" away too.
  for (int i = 0; i < 26; ++i) {
    s.Write(std::to_string(i));
    if (i < 25) s.NewLine();
  }
  EXPECT_EQ(RowText(s, 1), "1");
  EXPECT_EQ(RowText(s, 25), "25");
  EXPECT_EQ(s.CursorX(), 3);
  EXPECT_EQ(s.CursorY(), 25);
}

TEST(ScreenTest, GotoClamps) {
  Screen s;
  // Column and row asked for, then column and row expected; the axes are clamped separately.
  const int cases[][4] = {{0, 0, 1, 1}, {-5, 30, 1, 25}, {81, 12, 80, 12}, {40, 26, 40, 25}};
  for (const auto& c : cases) {
    s.GotoXY(c[0], c[1]);
    EXPECT_EQ(s.CursorX(), c[2]);
    EXPECT_EQ(s.CursorY(), c[3]);
  }
}

TEST(ScreenTest, ClearsUseTheCurrentAttribute) {
  Screen s;
  s.Write("hello world");
  s.GotoXY(6, 1);
  s.SetAttr(0x4E);
  // The cell under the cursor is cleared too: column 6, the blank between the words.
  s.ClearToEndOfLine();
  EXPECT_EQ(RowText(s, 1), "hello");
  EXPECT_EQ(s.At(5, 1).attr, 0x07);
  EXPECT_EQ(s.At(6, 1), (Cell{' ', 0x4E}));
  EXPECT_EQ(s.At(80, 1), (Cell{' ', 0x4E}));
  EXPECT_EQ(s.At(1, 2).attr, 0x07);
  EXPECT_EQ(s.CursorX(), 6);

  s.GotoXY(30, 10);
  s.Clear();
  EXPECT_EQ(s.At(1, 1), (Cell{' ', 0x4E}));
  EXPECT_EQ(s.At(80, 25), (Cell{' ', 0x4E}));
  EXPECT_EQ(s.CursorX(), 1);
  EXPECT_EQ(s.CursorY(), 1);
}

TEST(ScreenTest, RepeatCharAndControlBytesAreGlyphs) {
  Screen s;
  s.GotoXY(78, 1);
  // Three glyphs fill columns 78 to 80 and the fourth wraps to column 1 of row 2.
  s.RepeatChar(0xC4, 4);
  EXPECT_EQ(s.At(80, 1).ch, 0xC4);
  EXPECT_EQ(s.At(1, 2).ch, 0xC4);
  EXPECT_EQ(s.CursorX(), 2);
  s.RepeatChar('x', 0);
  s.RepeatChar('x', -3);
  EXPECT_EQ(s.CursorX(), 2);
  // The explicit length keeps the final NUL in the view; the four bytes take columns 2 to 5.
  s.Write(std::string_view("\r\n\x1b\0", 4));
  EXPECT_EQ(s.At(2, 2).ch, '\r');
  EXPECT_EQ(s.At(5, 2).ch, 0);
  EXPECT_EQ(s.CursorY(), 2);
}

}  // namespace
}  // namespace platform
