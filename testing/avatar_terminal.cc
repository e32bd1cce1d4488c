// Codes, by FSC-0025 (AVT/0) and FSC-0037 (its 0+ additions):
//   ^L            clear the screen, cursor home, attribute 3 (cyan on black)
//   ^Y c n        c, n times
//   ^V^A a        attribute a (a & 0x7F: blink is ^V^B)
//   ^V^B          blink on
//   ^V^C ^V^D ^V^E ^V^F   cursor up, down, left, right, stopping at the edge
//   ^V^G          clear to the end of the line in the current attribute
//   ^V^H r c      cursor to row r, column c
//   ^V^I          insert mode, until any ^V code but ^V^Y, or ^L
//   ^V^J n t l b r / ^V^K ...   scroll the area t,l-b,r up / down n lines
//   ^V^L a l c    attribute a, clear l lines of c columns from the cursor
//   ^V^M a ch l c the same area filled with ch
//   ^V^N          delete the character under the cursor
//   ^V^Y n p... c the n bytes p, c times
// CR, LF and BS act as on any terminal; every other byte is a glyph.
#include "testing/avatar_terminal.h"

#include <algorithm>
#include <sstream>

#include "platform/render.h"

namespace testing_support {

using platform::Cell;
using platform::kScreenCols;
using platform::kScreenRows;

AvatarTerminal::AvatarTerminal(bool deferred_wrap) : deferred_wrap_(deferred_wrap) {
  cells_.fill(Cell{' ', 0x07});
}

size_t AvatarTerminal::ParamsOf(uint8_t code) const {
  switch (code) {
    case 0x01:
      return 1;
    case 0x08:
      return 2;
    case 0x0A:
    case 0x0B:
      return 5;
    case 0x0C:
      return 3;
    case 0x0D:
      return 4;
    default:
      return 0;
  }
}

void AvatarTerminal::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (pending_.empty()) {
      if (b == 0x16 || b == 0x19) {
        pending_ += c;
      } else {
        Byte(b);
      }
      continue;
    }
    pending_ += c;
    const auto at = [this](size_t i) { return static_cast<uint8_t>(pending_[i]); };
    if (at(0) == 0x19) {
      if (pending_.size() < 3) continue;
      wrap_pending_ = wrap_pending_ && at(2) == 0;
      for (int n = at(2); n > 0; --n) Glyph(at(1));
      pending_.clear();
      continue;
    }
    const uint8_t code = at(1);
    if (code == 0x19) {
      if (pending_.size() < 3 || pending_.size() < 4u + at(2)) continue;
      const std::string pattern = pending_.substr(3, at(2));
      for (int n = at(3 + pattern.size()); n > 0; --n)
        for (const char p : pattern) Glyph(static_cast<uint8_t>(p));
      pending_.clear();
      continue;
    }
    if (pending_.size() < 2 + ParamsOf(code)) continue;
    Command(code);
    pending_.clear();
  }
}

void AvatarTerminal::Byte(uint8_t b) {
  switch (b) {
    case '\r':
      x_ = 1;
      wrap_pending_ = false;
      return;
    case '\n':
      wrap_pending_ = false;
      LineFeed();
      return;
    case '\b':
      if (x_ > 1) --x_;
      wrap_pending_ = false;
      return;
    case 0x0C:
      cells_.fill(Cell{' ', 0x03});
      attr_ = 0x03;
      x_ = y_ = 1;
      insert_ = false;
      wrap_pending_ = false;
      return;
    default:
      if (b < 0x20) {
        ++stray_;
        return;
      }
      Glyph(b);
  }
}

void AvatarTerminal::Command(uint8_t code) {
  const auto p = [this](size_t i) { return static_cast<uint8_t>(pending_[2 + i]); };
  insert_ = false;
  wrap_pending_ = false;
  switch (code) {
    case 0x01:
      attr_ = p(0) & 0x7F;
      break;
    case 0x02:
      attr_ |= 0x80;
      break;
    case 0x03:
      y_ = std::max(1, y_ - 1);
      break;
    case 0x04:
      y_ = std::min(kScreenRows, y_ + 1);
      break;
    case 0x05:
      x_ = std::max(1, x_ - 1);
      break;
    case 0x06:
      x_ = std::min(kScreenCols, x_ + 1);
      break;
    case 0x07:
      for (int x = x_; x <= kScreenCols; ++x) cells_[Index(x, y_)] = Cell{' ', attr_};
      break;
    case 0x08:
      y_ = std::clamp<int>(p(0), 1, kScreenRows);
      x_ = std::clamp<int>(p(1), 1, kScreenCols);
      break;
    case 0x09:
      insert_ = true;
      break;
    case 0x0A:
    case 0x0B:
      ScrollArea(code == 0x0A, p(0), p(1), p(2), p(3), p(4));
      break;
    case 0x0C:
      attr_ = p(0) & 0x7F;
      FillArea(attr_, ' ', p(1), p(2));
      break;
    case 0x0D:
      attr_ = p(0) & 0x7F;
      FillArea(attr_, p(1), p(2), p(3));
      break;
    case 0x0E:
      for (int x = x_; x < kScreenCols; ++x) cells_[Index(x, y_)] = cells_[Index(x + 1, y_)];
      cells_[Index(kScreenCols, y_)] = Cell{' ', attr_};
      break;
    default:
      ++stray_;
  }
}

void AvatarTerminal::Glyph(uint8_t ch) {
  if (wrap_pending_) {
    wrap_pending_ = false;
    x_ = 1;
    LineFeed();
  }
  if (insert_) {
    for (int x = kScreenCols; x > x_; --x) cells_[Index(x, y_)] = cells_[Index(x - 1, y_)];
  }
  cells_[Index(x_, y_)] = Cell{ch, attr_};
  if (x_ < kScreenCols) {
    ++x_;
  } else if (deferred_wrap_) {
    wrap_pending_ = true;
  } else {
    x_ = 1;
    LineFeed();
  }
}

void AvatarTerminal::LineFeed() {
  if (y_ < kScreenRows) {
    ++y_;
    return;
  }
  ScrollArea(true, 1, 1, 1, kScreenRows, kScreenCols);
  ++scrolled_;
}

void AvatarTerminal::ScrollArea(bool up, int lines, int top, int left, int bottom, int right) {
  top = std::max(top, 1);
  left = std::max(left, 1);
  bottom = std::min(bottom, kScreenRows);
  right = std::min(right, kScreenCols);
  if (top > bottom || left > right) return;
  const int height = bottom - top + 1;
  if (lines <= 0 || lines > height) lines = height;  // 0 clears the area
  for (int i = 0; i < height; ++i) {
    const int y = up ? top + i : bottom - i;
    const int from = up ? y + lines : y - lines;
    for (int x = left; x <= right; ++x) {
      const bool inside = from >= top && from <= bottom;
      cells_[Index(x, y)] = inside ? cells_[Index(x, from)] : Cell{' ', attr_};
    }
  }
}

void AvatarTerminal::FillArea(uint8_t attr, uint8_t ch, int lines, int cols) {
  for (int y = y_; y < y_ + lines && y <= kScreenRows; ++y)
    for (int x = x_; x < x_ + cols && x <= kScreenCols; ++x) cells_[Index(x, y)] = Cell{ch, attr};
}

std::string AvatarTerminal::Diff(const platform::Screen& screen, bool check_cursor) const {
  std::ostringstream out;
  int shown = 0;
  for (int y = 1; y <= kScreenRows; ++y) {
    for (int x = 1; x <= kScreenCols; ++x) {
      const Cell want = screen.At(x, y);
      const Cell got = CellAt(x, y);
      const bool want_blank = platform::IsBlankGlyph(want.ch);
      // Bytes that would be codes are sent as look-alikes.
      const bool same =
          want_blank
              ? platform::IsBlankGlyph(got.ch) && ((got.attr >> 4) & 7) == ((want.attr >> 4) & 7)
              : got.ch == platform::Cp437VisibleByte(want.ch) && got.attr == want.attr;
      if (!same && shown++ < 8) {
        out << "cell " << x << "," << y << ": want byte " << int(want.ch) << " attr 0x" << std::hex
            << int(want.attr) << ", terminal shows byte " << std::dec << int(got.ch) << " attr 0x"
            << std::hex << int(got.attr) << std::dec << "\n";
      }
    }
  }
  if (shown > 8) out << "... " << shown << " cells differ\n";
  if (check_cursor && (x_ != screen.CursorX() || y_ != screen.CursorY())) {
    out << "cursor: want " << screen.CursorX() << "," << screen.CursorY() << ", terminal at " << x_
        << "," << y_ << "\n";
  }
  return out.str();
}

}  // namespace testing_support
