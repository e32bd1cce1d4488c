#include "testing/vterm_oracle.h"

#include <gtest/gtest.h>

namespace testing_support {
namespace {

using platform::Cell;
using platform::Charset;

TEST(VTermOracleTest, ReadsCellsColoursAndCursor) {
  VTermOracle o(Charset::kUtf8);
  o.Feed("\x1b[3;5H\x1b[1;33;44mA\x1b[0;5;31mb\x1b[7mc\x1b[0m\xE2\x94\x82");
  EXPECT_EQ(o.CellAt(5, 3), (Cell{'A', 0x1E}));  // bright yellow on blue
  EXPECT_EQ(o.CellAt(6, 3), (Cell{'b', 0x84}));  // blinking red
  EXPECT_EQ(o.CellAt(7, 3), (Cell{'c', 0xC0}));  // reverse: black on red, still blinking
  EXPECT_EQ(o.CellAt(8, 3), (Cell{0xB3, 0x07}));
  EXPECT_EQ(o.CellAt(1, 1), (Cell{' ', 0x07}));  // default colours count as 7 on 0
  EXPECT_EQ(o.CursorX(), 9);
  EXPECT_EQ(o.CursorY(), 3);
  EXPECT_EQ(o.Row(3).substr(0, 7), "    Abc");
}

TEST(VTermOracleTest, Cp437BytesAreGlyphs) {
  VTermOracle o(Charset::kCp437);
  o.Feed("\xC9\xCD\xBB\x8E\xFF");
  EXPECT_EQ(o.Row(1).substr(0, 11), "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xC3\x84");
  EXPECT_EQ(o.CellAt(4, 1).ch, 0x8E);
  EXPECT_EQ(o.CellAt(5, 1).ch, 0xFF);
}

TEST(VTermOracleTest, DiffNamesCellsAndCursorAndScrolls) {
  VTermOracle o(Charset::kUtf8);
  platform::Screen s;
  EXPECT_EQ(o.Diff(s), "");
  s.Write("hi");
  const std::string d = o.Diff(s);
  EXPECT_NE(d.find("cell 1,1"), std::string::npos) << d;
  EXPECT_NE(d.find("cursor"), std::string::npos) << d;
  o.Feed("hi");
  EXPECT_EQ(o.Diff(s), "");
  // A blank's text colour is not visible, so it is not compared.
  s.SetAttr(0x0C);
  s.Put(' ');
  o.Feed(" ");
  EXPECT_EQ(o.Diff(s), "");
  EXPECT_EQ(o.ScrolledLines(), 0);
  o.Feed("\x1b[25;1H\n\n");
  EXPECT_EQ(o.ScrolledLines(), 2);
}

// BBS terminals save and restore the cursor with ESC[s / ESC[u, which
// libvterm lacks; the CP437 oracle gives them their meaning, split or not.
TEST(VTermOracleTest, Cp437TerminalKnowsTheAnsiSysCursorSave) {
  VTermOracle o(Charset::kCp437);
  o.Feed("\x1b[5;5H\x1b[s\x1b[10;10H\x1b[u");
  EXPECT_EQ(o.CursorX(), 5);
  EXPECT_EQ(o.CursorY(), 5);
  o.Feed("\x1b[7;7H\x1b");
  o.Feed("[");
  o.Feed("s\x1b[1;1H\x1b[");
  o.Feed("u\x1b[");
  o.Feed("2C");
  EXPECT_EQ(o.CursorX(), 9);
  EXPECT_EQ(o.CursorY(), 7);
}

}  // namespace
}  // namespace testing_support
