// Screen: the 80x25 PC text screen as data. It is the one truth of what is
// shown; terminals are brought up to date from it by a Renderer.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

inline constexpr int kScreenCols = 80;
inline constexpr int kScreenRows = 25;

// PC attribute byte: bits 0-3 text colour (0-15), bits 4-6 background
// (0-7), bit 7 blink.
inline constexpr uint8_t MakeAttr(int fg, int bg, bool blink = false) {
  return static_cast<uint8_t>((fg & 15) | ((bg & 7) << 4) | (blink ? 0x80 : 0));
}

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  Screen();

  // Coordinates are 1-based: column 1..80, row 1..25.
  int CursorX() const { return x_; }
  int CursorY() const { return y_; }
  uint8_t Attr() const { return attr_; }
  void SetAttr(uint8_t attr) { attr_ = attr; }
  void SetForeground(int color);  // 0..15, keeps background and blink
  void SetBackground(int color);  // 0..7, keeps text colour and blink

  // Moves the cursor, clamped to the screen; clears a pending wrap.
  void GotoXY(int x, int y);

  // Puts the byte's glyph at the cursor in the current attribute and moves
  // right. Control bytes are glyphs here too; nothing is interpreted. After
  // column 80 the cursor waits there with a pending wrap, as an ANSI terminal
  // does: the next Put goes to column 1 of the next row, scrolling the screen
  // up when that is below row 25.
  void Put(uint8_t ch);
  void Write(std::string_view bytes);
  void RepeatChar(uint8_t ch, int count);
  // CR LF: column 1 of the next row, scrolling at row 25.
  void NewLine();
  void CarriageReturn();
  void LineFeed();

  void Clear();             // all cells blank in the current attribute, cursor home
  void ClearToEndOfLine();  // from the cursor to column 80, current attribute
  void ScrollUp();          // rows move up one, a blank row 25 in the current attribute

  const Cell& At(int x, int y) const { return cells_[Index(x, y)]; }
  void SetCell(int x, int y, Cell cell) {
    cells_[Index(x, y)] = cell;
    Touch(y);
  }
  bool WrapPending() const { return wrap_pending_; }

  // A number for what row `y` holds: every change of the row gives it a new
  // one, never given before in this process to any row of any screen, and a
  // copy of the screen keeps it. So a row with the version a reader saw
  // last still holds what it held then: a renderer passes it over unread.
  uint64_t RowVersion(int y) const { return row_versions_[static_cast<size_t>(y - 1)]; }

  // The cells, the cursor and the attribute (not the versions).
  bool operator==(const Screen& o) const {
    return cells_ == o.cells_ && x_ == o.x_ && y_ == o.y_ && attr_ == o.attr_ &&
           wrap_pending_ == o.wrap_pending_;
  }

 private:
  static int Index(int x, int y) { return (y - 1) * kScreenCols + (x - 1); }
  void Touch(int y) { row_versions_[static_cast<size_t>(y - 1)] = NewVersion(); }
  void TouchAll();
  static uint64_t NewVersion();

  std::array<Cell, kScreenCols * kScreenRows> cells_;
  int x_ = 1;
  int y_ = 1;
  uint8_t attr_ = 0x07;
  bool wrap_pending_ = false;
  std::array<uint64_t, kScreenRows> row_versions_;
};

}  // namespace platform
