/*
 * Keeps the screen as one row-major cell array, with a cursor, an attribute and a version per row.
 * Text enters through Put, which writes at the cursor and renews that row's version; at the right
 * edge it leaves the wrap to the next Put, which goes through LineFeed and, on the bottom row,
 * ScrollUp. Changing cells renews versions, while moving the cursor or setting colours does not.
 */
#include "platform/screen.h"

#include <algorithm>
#include <atomic>

namespace platform {

Screen::Screen() {
  cells_.fill(Cell{' ', attr_});
  TouchAll();
}

uint64_t Screen::NewVersion() {
  // One counter serves all screens and threads; relaxed order is enough because only uniqueness
  // matters. The first number given is 1.
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Screen::TouchAll() { row_versions_.fill(NewVersion()); }

void Screen::SetForeground(int color) {
  attr_ = static_cast<uint8_t>((attr_ & 0xF0) | (color & 15));
}

void Screen::SetBackground(int color) {
  // 0x8F keeps blink and text colour: 0x9E with color 4 becomes 0xCE.
  attr_ = static_cast<uint8_t>((attr_ & 0x8F) | ((color & 7) << 4));
}

void Screen::GotoXY(int x, int y) {
  x_ = std::clamp(x, 1, kScreenCols);
  y_ = std::clamp(y, 1, kScreenRows);
  wrap_pending_ = false;
}

void Screen::Put(uint8_t ch) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    x_ = 1;
    LineFeed();
  }
  cells_[Index(x_, y_)] = Cell{ch, attr_};
  Touch(y_);
  if (x_ == kScreenCols) {
    wrap_pending_ = true;
  } else {
    ++x_;
  }
}

void Screen::Write(std::string_view bytes) {
  for (char c : bytes) Put(static_cast<uint8_t>(c));
}

void Screen::RepeatChar(uint8_t ch, int count) {
  for (int i = 0; i < count; ++i) Put(ch);
}

void Screen::NewLine() {
  CarriageReturn();
  LineFeed();
}

void Screen::CarriageReturn() {
  x_ = 1;
  wrap_pending_ = false;
}

void Screen::LineFeed() {
  // Like a terminal's index: the column stays, a pending wrap is spent.
  wrap_pending_ = false;
  if (y_ == kScreenRows) {
    ScrollUp();
  } else {
    ++y_;
  }
}

void Screen::Clear() {
  cells_.fill(Cell{' ', attr_});
  TouchAll();
  x_ = 1;
  y_ = 1;
  wrap_pending_ = false;
}

void Screen::ClearToEndOfLine() {
  std::fill(cells_.begin() + Index(x_, y_), cells_.begin() + Index(kScreenCols, y_) + 1,
            Cell{' ', attr_});
  Touch(y_);
}

void Screen::ScrollUp() {
  // The ranges overlap, but the copy runs forward to lower positions, so each cell is read before
  // it is overwritten.
  std::copy(cells_.begin() + kScreenCols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kScreenCols, cells_.end(), Cell{' ', attr_});
  TouchAll();
}

}  // namespace platform
