// The renderer's output on a real terminal (tmux): a full screen, the last
// cell of row 25 included, must show without the screen moving up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/ansi.h"
#include "platform/cp437.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace platform {
namespace {

std::string ShownRow(const Screen& s, int y) {
  std::string row;
  for (int x = 1; x <= kScreenCols; ++x) {
    const uint8_t ch = s.At(x, y).ch;
    AppendUtf8(row, IsBlankGlyph(ch) ? U' ' : Cp437ToUnicode(ch));
  }
  while (!row.empty() && row.back() == ' ') row.pop_back();
  return row;
}

TEST(RenderTmuxTest, FullScreenWithTheLastCellDoesNotScroll) {
  setenv("LC_ALL", "C.UTF-8", 1);  // so that tmux hands back the glyphs
  Screen s;
  std::string picture = "\x1b[1;37;44m\x1b[2J";
  for (int y = 1; y <= 25; ++y) {
    std::string row = y == 1 ? "TOP-ROW " : "row " + std::to_string(y) + " ";
    while (row.size() < 80) row += static_cast<char>(y % 2 ? 0xC4 : 0xB1);
    if (y == 25) row.replace(76, 4, "END!");
    picture += "\x1b[" + std::to_string(y) + ";1H\x1b[" + std::to_string(31 + y % 7) + "m" + row;
  }
  ApplyAnsi(s, picture);
  s.GotoXY(40, 12);

  testing_support::TempDir dir;
  Renderer r(Charset::kUtf8);
  testing_support::WriteFileBytes(dir.File("screen.bin"), r.Flush(s));
  testing_support::TmuxSession tmux("cat screen.bin; exec sleep 60", dir.path(), 80, 25,
                                    {"LC_ALL=C.UTF-8"});
  ASSERT_TRUE(tmux.WaitFor("END!"));
  const std::vector<std::string> rows = tmux.Capture();
  ASSERT_GE(rows.size(), 25u);
  for (int y = 1; y <= 25; ++y) EXPECT_EQ(rows[y - 1], ShownRow(s, y)) << "row " << y;
  const std::string cursor =
      tmux.Run({"display-message", "-p", "-t", "0.0", "#{cursor_x},#{cursor_y}"});
  EXPECT_EQ(cursor, "39,11\n");  // tmux counts from 0
}

}  // namespace
}  // namespace platform
