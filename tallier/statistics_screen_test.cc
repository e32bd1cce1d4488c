/*
 * Checks the screen in two ways: as bytes, split at CR LF by Lines and compared exactly, and as a
 * terminal shows it, by playing the bytes into a platform::Screen and reading cells and cursor
 * back. The first way pins sequences and padding, the second columns, colours and wrapping. Seven
 * fixed lines come first, so the first user entry is lines[7] in the byte tests and row 8 on the
 * full screen.
 */
#include "tallier/statistics_screen.h"

#include <gtest/gtest.h>

#include "platform/ansi.h"
#include "platform/dosfs.h"
#include "testing/temp_dir.h"

namespace tallier {
namespace {

// Only text closed by CR LF becomes a line; the check after the loop fails when an unfinished line
// is left over.
std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(bytes.substr(start, end - start));
  }
  EXPECT_EQ(start, bytes.size()) << "bytes after the last CR LF";
  return lines;
}

TEST(StatisticsScreenTest, NoUsersGiveExactlyTheSevenFixedLines) {
  std::vector<std::string> lines = Lines(StatisticsScreen(UserChatTable(), 14, 12));
  ASSERT_EQ(lines.size(), 7u);
  // The last length, for example, is 10 + 1 + 10 + 78 + 4: grey, a blank, green, the rule and the
  // reset.
  const size_t lengths[] = {8, 207, 81, 118, 104, 0, 103};
  for (size_t i = 0; i < 7; ++i) EXPECT_EQ(lines[i].size(), lengths[i]) << "line " << i + 1;
  EXPECT_EQ(lines[0], "\x1B[0m\x1B[2J");
  EXPECT_EQ(lines[6], "\x1B[0;37;40m \x1B[1;32;40m" + std::string(78, '\xC4') + "\x1B[0m");
  // Lines 3-5 start without a colour of their own: they keep line 2's blue.
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(lines[i].substr(0, 5), "\x1B[14C") << "line " << i + 1;
  EXPECT_EQ(lines[1].substr(5, 10), "\x1B[1;34;40m");
}

// The screen as an ANSI terminal shows it: ' is the upper half block, , the
// lower half block, # the full block, all bright blue on black.
TEST(StatisticsScreenTest, ShowsTheBlockLettersAndTheRuleOnAnAnsiScreen) {
  const char* picture[] = {
      "''''# ##  # ''''# #''''# ''''# #''''# ''''# #''''#",
      "##    ##  # ##  #   ##   ##      ##   ##  #   ##",
      "##    ##''# ## '#   ##   ''''#   ##   ## '#   ##",
      "##,,# ##  # ##  #   ##   #,,,#   ##   ##  #   ##",
  };
  UserChatTable table;
  table.Add("Anna Alt", 2);
  platform::Screen screen;
  // Text already on the screen shows whether the first line really clears it: row 1 must be blank
  // below.
  screen.Write("leftover");
  platform::ApplyAnsi(screen, StatisticsScreen(table, 14, 12));
  for (int row = 0; row < 4; ++row) {
    std::string line(picture[row]);
    // Filled up to column 80, so that stray glyphs to the right of the letters are caught too.
    line.resize(80 - 14, ' ');
    for (int x = 1; x <= 80; ++x) {
      const platform::Cell& cell = screen.At(x, row + 2);
      char want = x <= 14 ? ' ' : line[x - 15];
      uint8_t glyph = want == '\'' ? 0xDF : want == ',' ? 0xDC : want == '#' ? 0xDB : ' ';
      EXPECT_EQ(cell.ch, glyph) << "column " << x << " row " << row + 2;
      // Colour is compared only where a block shows.
      if (glyph != ' ') {
        EXPECT_EQ(cell.attr, platform::MakeAttr(9, 0)) << x << "," << row + 2;
      }
    }
  }
  for (int x = 1; x <= 80; ++x) {
    EXPECT_EQ(screen.At(x, 1).ch, ' ') << x;
    EXPECT_EQ(screen.At(x, 6).ch, ' ') << x;
    EXPECT_EQ(screen.At(x, 7).ch, x >= 2 && x <= 79 ? 0xC4 : ' ') << x;
  }
  EXPECT_EQ(screen.At(2, 7).attr, platform::MakeAttr(10, 0));
  // Column 16 follows the 15 blanks of the indent, and the count stands at 56 behind the 40
  // columns of the name.
  EXPECT_EQ(screen.At(16, 8).ch, 'A');
  EXPECT_EQ(screen.At(16, 8).attr, platform::MakeAttr(14, 0));
  EXPECT_EQ(screen.At(56, 8).ch, '2');
  EXPECT_EQ(screen.At(56, 8).attr, platform::MakeAttr(12, 0));
  // The only user row is row 8, so row 9 means that its CR LF moved the cursor down once and no
  // row wrapped.
  EXPECT_EQ(screen.CursorY(), 9);
}

TEST(StatisticsScreenTest, UserLinesInTableOrderWithNameAndCountColours) {
  UserChatTable table;
  table.Add("Zora Zett", 12);
  // An empty name still gets a row, with 40 blanks in its place.
  table.CountChat("");
  // Longer than the name column: it must appear uncut, with the count directly behind it.
  table.Add(std::string(45, 'L'), 3);
  std::vector<std::string> lines = Lines(StatisticsScreen(table, 14, 12));
  ASSERT_EQ(lines.size(), 10u);
  const std::string name = "\x1B[1;33;40m" + std::string(15, ' ');
  const std::string call = "\x1B[1;31;40m";
  EXPECT_EQ(lines[7], name + "Zora Zett" + std::string(31, ' ') + call + "12 Chats");
  EXPECT_EQ(lines[8], name + std::string(40, ' ') + call + "1 Chats");
  EXPECT_EQ(lines[9], name + std::string(45, 'L') + call + "3 Chats");
}

// The word behind the count is the language's, cut before the row's last
// column: a full row wraps and would push the next row down.
TEST(StatisticsScreenTest, ALongTranslationOfChatsIsCutBeforeTheRowEnds) {
  UserChatTable table;
  table.Add("Zora Zett", 12345);
  table.Add(std::string(45, 'L'), 3);
  platform::Texts texts;
  texts.Set(platform::Text::kTallierChats, " conversations with the sysop of this board");
  std::vector<std::string> lines = Lines(StatisticsScreen(table, 14, 12, texts));
  ASSERT_EQ(lines.size(), 9u);
  const std::string call = "\x1B[1;31;40m";
  // 15 + 40 + 5 columns are used, so 19 of the 79 are left: 18 characters of the text and the mark
  // 0xAF that ends a cut one.
  EXPECT_EQ(lines[7].substr(lines[7].find(call) + call.size()), "12345 conversations wit\xAF");
  EXPECT_EQ(lines[8].substr(lines[8].find(call) + call.size()), "3 conversations wi\xAF");
  for (size_t i : {7u, 8u}) {
    platform::Screen screen;
    // Lines has taken off the CR LF, so the cursor stays right behind the last character played.
    platform::AnsiInterpreter(screen).Feed(lines[i]);
    EXPECT_EQ(screen.CursorX(), 80) << "the row ends in column 79";
    EXPECT_EQ(screen.CursorY(), 1);
  }
}

TEST(StatisticsScreenTest, ControlBytesOfANameAreShownNotObeyed) {
  UserChatTable table;
  table.CountChat("Evil\x1B[2J\x1A\x07Name");
  std::vector<std::string> lines = Lines(StatisticsScreen(table, 7, 7));
  ASSERT_EQ(lines.size(), 8u);
  // The search from 1 skips the ESC of the name colour; the next one must already be that of the
  // count. Both colours are 7, so only "1 Chats" tells the two sequences apart.
  EXPECT_EQ(lines[7].find('\x1B', 1), lines[7].find("\x1B[0;37;40m1 Chats"));
  EXPECT_NE(lines[7].find("Evil?[2J??Name"), std::string::npos);
}

TEST(SgrForColorTest, PcColoursInTheFormOfTheFixedLines) {
  const char* expected[16] = {
      "\x1B[0;30;40m", "\x1B[0;34;40m", "\x1B[0;32;40m", "\x1B[0;36;40m",
      "\x1B[0;31;40m", "\x1B[0;35;40m", "\x1B[0;33;40m", "\x1B[0;37;40m",
      "\x1B[1;30;40m", "\x1B[1;34;40m", "\x1B[1;32;40m", "\x1B[1;36;40m",
      "\x1B[1;31;40m", "\x1B[1;35;40m", "\x1B[1;33;40m", "\x1B[1;37;40m",
  };
  for (int c = 0; c < 16; ++c) EXPECT_EQ(SgrForColor(c), expected[c]) << c;
  for (int c : {-1, 16, 99}) EXPECT_EQ(SgrForColor(c), "\x1B[0;37;40m") << c;
}

TEST(StatisticsScreenTest, FileIsReplacedAsAWhole) {
  testing_support::TempDir dir;
  // Far longer than the new screen, so an overwrite in place would leave a tail of it behind.
  testing_support::WriteFileBytes(dir.File("STAT.ANS"), std::string(5000, 'o'));
  UserChatTable table;
  table.Add("Anna Alt", 2);
  WriteStatisticsScreen(dir.File("STAT.ANS"), table, 14, 12);
  EXPECT_EQ(testing_support::ReadFileBytes(dir.File("STAT.ANS")), StatisticsScreen(table, 14, 12));
  EXPECT_THROW(WriteStatisticsScreen(dir.File("no/such/dir/STAT.ANS"), table, 14, 12),
               platform::IoError);
}

}  // namespace
}  // namespace tallier
