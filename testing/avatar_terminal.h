// AvatarTerminal: a terminal that shows AVATAR/0+ as FSC-0025 and FSC-0037
// define it, written from those documents alone, to check what the renderer
// sends AVATAR callers. 80x25 CP437 cells with PC attributes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace testing_support {

class AvatarTerminal {
 public:
  // `deferred_wrap`: a glyph written in column 80 leaves the cursor there
  // until the next glyph (as VT terminals do) instead of moving on at once
  // (as the PC's console and AVATAR.SYS do).
  explicit AvatarTerminal(bool deferred_wrap = false);

  // Takes bytes; a code split across two calls still works.
  void Feed(std::string_view bytes);

  platform::Cell CellAt(int x, int y) const { return cells_[Index(x, y)]; }
  int CursorX() const { return x_; }
  int CursorY() const { return y_; }
  uint8_t Attr() const { return attr_; }
  // Rows that went off the top since the terminal was made.
  int ScrolledLines() const { return scrolled_; }
  // Bytes that are neither a glyph nor a code the terminal knows: an ESC, a
  // bell, a ^V with an unknown command.
  int StrayControls() const { return stray_; }

  // Empty when every cell (blanks by their background, the bytes a terminal
  // takes as controls by their look-alikes) and the cursor are the
  // screen's; otherwise the first differences.
  std::string Diff(const platform::Screen& screen, bool check_cursor = true) const;

 private:
  static int Index(int x, int y) { return (y - 1) * platform::kScreenCols + (x - 1); }
  void Byte(uint8_t b);
  void Command(uint8_t code);  // a ^V command with all its parameters
  size_t ParamsOf(uint8_t code) const;
  void Glyph(uint8_t ch);
  void LineFeed();
  void ScrollArea(bool up, int lines, int top, int left, int bottom, int right);
  void FillArea(uint8_t attr, uint8_t ch, int lines, int cols);

  bool deferred_wrap_;
  std::array<platform::Cell, platform::kScreenCols * platform::kScreenRows> cells_;
  int x_ = 1, y_ = 1;
  bool wrap_pending_ = false;
  uint8_t attr_ = 0x03;
  bool insert_ = false;
  int scrolled_ = 0;
  int stray_ = 0;
  std::string pending_;  // a code not complete yet
};

}  // namespace testing_support
