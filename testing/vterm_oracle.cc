/*
 * Runs terminal output through libvterm and reads the resulting screen back as PC cells, to
 * compare it with a platform::Screen. Bytes enter through Feed, which first translates a CP437
 * stream, as the emulator is set to UTF-8 for both charsets. Cells are read through Raw; CellAt
 * maps them to a CP437 byte and a PC attribute, and Diff checks the raw code point as well as that
 * attribute. Impl keeps what must last between calls: the scroll count, the default colours and an
 * unfinished escape sequence.
 */
#include "testing/vterm_oracle.h"

#include <vterm.h>

#include <sstream>

#include "platform/cp437.h"

namespace testing_support {
namespace {

// ANSI colour number -> PC colour number.
constexpr int kPcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// 0 is a cell nothing was written to; 0xA0 is what the CP437 byte 0xFF maps to.
bool IsBlankCodePoint(uint32_t cp) { return cp == 0 || cp == ' ' || cp == 0xA0; }

}  // namespace

struct VTermOracle::Impl {
  platform::Charset charset;
  int cols, rows;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  int scrolled = 0;
  int default_fg = 7, default_bg = 0;  // what the terminal's default colours look like
  std::string held;
  VTermScreenCallbacks callbacks{};

  static int PushLine(int, const VTermScreenCell*, void* user) {
    ++static_cast<Impl*>(user)->scrolled;
    return 1;
  }

  VTermScreenCell Raw(int x, int y) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{y - 1, x - 1}, &cell);
    return cell;
  }

  // A colour as a PC colour 0-15 (8-15 only from the bright half of the
  // palette); `fallback` for the terminal's default colour.
  int PcColor(VTermColor c, int fallback) const {
    // Tested first because a default colour also carries a concrete value; only its flag tells
    // that the fallback applies.
    if ((VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c))) return fallback;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
      const int i = c.indexed.idx;
      // Swaps the red and blue bits and keeps the bright bit: index 11 gives kPcColor[3] | 8 = 14,
      // yellow. From 16 up there is no PC colour, hence -1.
      if (i < 16) return kPcColor[i & 7] | (i & 8);
      return -1;
    }
    for (int i = 0; i < 16; ++i) {
      VTermColor p;
      vterm_state_get_palette_color(state, i, &p);
      if (vterm_color_is_equal(&p, &c)) return kPcColor[i & 7] | (i & 8);
    }
    return -1;
  }
};

VTermOracle::VTermOracle(platform::Charset charset, int cols, int rows) : impl_(new Impl) {
  impl_->charset = charset;
  impl_->cols = cols;
  impl_->rows = rows;
  impl_->vt = vterm_new(rows, cols);
  vterm_set_utf8(impl_->vt, 1);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  impl_->state = vterm_obtain_state(impl_->vt);
  impl_->callbacks.sb_pushline = &Impl::PushLine;
  // libvterm keeps the pointer to the callbacks, so they live in Impl and not on the stack.
  vterm_screen_set_callbacks(impl_->screen, &impl_->callbacks, impl_);
  vterm_screen_reset(impl_->screen, 1);
}

void VTermOracle::UseBlackOnWhiteDefaults() {
  VTermColor black, white;
  vterm_color_rgb(&black, 0, 0, 0);
  vterm_color_rgb(&white, 255, 255, 255);
  vterm_state_set_default_colors(impl_->state, &black, &white);
  // The hard reset clears the screen, so that its cells take the new defaults.
  vterm_screen_reset(impl_->screen, 1);
  impl_->default_fg = 0;
  impl_->default_bg = 7;
}

VTermOracle::~VTermOracle() {
  vterm_free(impl_->vt);
  delete impl_;
}

void VTermOracle::Feed(std::string_view bytes) {
  if (impl_->charset == platform::Charset::kUtf8) {
    vterm_input_write(impl_->vt, bytes.data(), bytes.size());
    return;
  }
  // A CP437 terminal: every byte from 0x80 up is a glyph; sequences are ASCII.
  // libvterm lacks the ANSI.SYS ESC[s / ESC[u, which BBS terminals have:
  // they become ESC 7 / ESC 8 (which also restore attributes; the renderer
  // restores only where that makes no difference).
  std::string utf8;
  utf8.reserve(bytes.size() * 2);
  std::string& held = impl_->held;  // "ESC" or "ESC [" that may start one of them
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (held == "\x1b[" && (c == 's' || c == 'u')) {
      utf8 += c == 's' ? "\x1b"
                         "7"
                       : "\x1b"
                         "8";
      held.clear();
      continue;
    }
    if (held == "\x1b" && c == '[') {
      held += c;
      continue;
    }
    // Any other byte shows that the held start was no save or restore, so it goes out ahead of
    // that byte. What is still held when the input ends waits for the next Feed: "ESC [" and then
    // "2C" arrive as one cursor movement.
    utf8 += held;
    held.clear();
    if (b == 0x1B) {
      held = "\x1b";
    } else if (b < 0x80) {
      utf8 += c;
    } else {
      platform::AppendUtf8(utf8, platform::Cp437ToUnicode(b));
    }
  }
  vterm_input_write(impl_->vt, utf8.data(), utf8.size());
}

platform::Cell VTermOracle::CellAt(int x, int y) const {
  const VTermScreenCell c = impl_->Raw(x, y);
  platform::Cell out;
  const uint32_t cp = c.chars[0];
  if (cp == 0) {
    out.ch = ' ';
  } else {
    const int b = platform::UnicodeToCp437(cp);
    out.ch = b < 0 ? '?' : static_cast<uint8_t>(b);
  }
  int fg = impl_->PcColor(c.fg, impl_->default_fg);
  int bg = impl_->PcColor(c.bg, impl_->default_bg);
  // Swapped before the replacements below, so an unmappable colour (-1) gets the default of the
  // side it ends up on, and bold brightens the colour the glyph is shown in. Blinking red on black
  // reversed becomes 0 on 4 with blink, 0xC0.
  if (c.attrs.reverse) std::swap(fg, bg);
  if (fg < 0) fg = 7;
  if (bg < 0) bg = 0;
  if (c.attrs.bold) fg |= 8;
  out.attr = platform::MakeAttr(fg, bg & 7, c.attrs.blink);
  return out;
}

int VTermOracle::CursorX() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  return pos.col + 1;
}

int VTermOracle::CursorY() const {
  VTermPos pos;
  vterm_state_get_cursorpos(impl_->state, &pos);
  return pos.row + 1;
}

int VTermOracle::ScrolledLines() const { return impl_->scrolled; }

std::string VTermOracle::Row(int y) const {
  std::string out;
  for (int x = 1; x <= impl_->cols; ++x) {
    const uint32_t cp = impl_->Raw(x, y).chars[0];
    platform::AppendUtf8(out, cp == 0 ? U' ' : static_cast<char32_t>(cp));
  }
  return out;
}

std::string VTermOracle::Diff(const platform::Screen& screen, bool check_cursor) const {
  std::ostringstream out;
  int shown = 0;
  for (int y = 1; y <= platform::kScreenRows; ++y) {
    for (int x = 1; x <= platform::kScreenCols; ++x) {
      const platform::Cell want = screen.At(x, y);
      const VTermScreenCell raw = impl_->Raw(x, y);
      const platform::Cell got = CellAt(x, y);
      bool same;
      if (platform::IsBlankGlyph(want.ch)) {
        // A blank shows its background only.
        same = IsBlankCodePoint(raw.chars[0]) && ((got.attr >> 4) & 7) == ((want.attr >> 4) & 7);
      } else {
        const uint8_t sent = impl_->charset == platform::Charset::kCp437
                                 ? platform::Cp437VisibleByte(want.ch)
                                 : want.ch;
        // A second code point in the cell would be a combining mark, which no CP437 glyph has.
        // Unlike for a blank, the whole attribute counts here, blink included.
        same = raw.chars[0] == platform::Cp437ToUnicode(sent) && raw.chars[1] == 0 &&
               got.attr == want.attr;
      }
      // The count goes up for each differing cell, though only the first 8 are described: with 10
      // differences, 8 lines and a total of 10 appear.
      if (!same && shown++ < 8) {
        out << "cell " << x << "," << y << ": want byte " << int(want.ch) << " attr 0x" << std::hex
            << int(want.attr) << ", terminal shows U+" << raw.chars[0] << " attr 0x"
            << int(got.attr) << std::dec << "\n";
      }
    }
  }
  if (shown > 8) out << "... " << shown << " cells differ\n";
  if (check_cursor && (CursorX() != screen.CursorX() || CursorY() != screen.CursorY())) {
    out << "cursor: want " << screen.CursorX() << "," << screen.CursorY() << ", terminal at "
        << CursorX() << "," << CursorY() << "\n";
  }
  return out.str();
}

}  // namespace testing_support
