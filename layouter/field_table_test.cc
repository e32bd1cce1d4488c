#include "layouter/field_table.h"

#include <gtest/gtest.h>

#include "layouter/editor.h"
#include "platform/memory_console.h"

namespace layouter {
namespace {

using platform::Text;

std::string Cells(const platform::Screen& s, int x, int y, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>(s.At(x + i, y).ch);
  return out;
}

// Translations longer than their places stop at their edges: a label before
// the value column, the help inside the box's frame and above its bottom.
TEST(FieldTableTest, LongTranslationsStayInsideTheirPlaces) {
  platform::Texts texts;
  texts.Set(Text::kLayouterSysopMinXLabel, "The smallest column of the sysop");
  texts.Set(Text::kLayouterSysopMinXTitle, std::string(60, 'T'));
  std::string help;
  for (int line = 1; line <= 10; ++line) help += std::string(70, '0' + line) + "\n";
  texts.Set(Text::kLayouterSysopMinXHelp, help);
  texts.Set(Text::kLayouterSysopMaxXLabel, "Max");
  platform::Screen screen;
  screen.GotoXY(kValueColumn, FieldRow(1));
  screen.Write("07");
  ShowFieldHelp(screen, 1, texts);

  EXPECT_EQ(Cells(screen, kLabelColumn, 3, 15), "The smallest c\xAF");
  EXPECT_EQ(Cells(screen, 17, 3, 5), "   07");
  // A short label fills its 15 columns, so the highlight is one size.
  EXPECT_EQ(Cells(screen, kLabelColumn, 4, 15), "Max" + std::string(12, ' '));
  EXPECT_EQ(screen.At(16, 4).attr, platform::MakeAttr(kWhite, kBlue));
  EXPECT_EQ(Cells(screen, kHelpColumn, kHelpTitleRow, 52), std::string(50, 'T') + "\xAF\xB3");
  for (int row = 6; row <= 13; ++row) {
    EXPECT_EQ(Cells(screen, kHelpColumn, row, 52),
              std::string(50, static_cast<char>('0' + row - 5)) + "\xAF\xB3")
        << "row " << row;
  }
  EXPECT_EQ(Cells(screen, 26, 14, 3), "\xC8\xCD\xC4") << "the box's bottom stays";
}

TEST(FieldTableTest, ALongBannerIsCutInsideItsBar) {
  platform::Texts texts;
  texts.Set(Text::kLayouterTitle, std::string(100, 'B'));
  platform::MemoryConsole console;
  Editor editor(console, "", texts);
  editor.DrawBanner();
  EXPECT_EQ(Cells(console.screen(), 1, 1, 80), std::string(78, 'B') + "\xAF ");
}

}  // namespace
}  // namespace layouter
