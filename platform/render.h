// Renderer: keeps a shadow of what one terminal shows and writes only the
// difference between a Screen and that shadow.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/charset.h"
#include "platform/screen.h"

namespace platform {

// Bytes that show nothing but their background: 0x00, the space and 0xFF.
inline constexpr bool IsBlankGlyph(uint8_t ch) { return ch == 0 || ch == ' ' || ch == 0xFF; }

// The byte a CP437 terminal is sent for a cell: the byte itself, a space for
// the blanks, and for the bytes a terminal would take as controls (0x01-0x1F,
// 0x7F) a printable look-alike.
uint8_t Cp437VisibleByte(uint8_t ch);

// The same for a terminal that takes 0x80-0x9F as C1 controls (the Linux
// console and xterm outside UTF-8 take 0x9B as CSI, and after a 0xC2 a UTF-8
// terminal does too): those bytes become ASCII look-alikes as well.
uint8_t Cp437NoC1Byte(uint8_t ch);

// Whether two cells look alike on a terminal of that charset: blanks by their
// background only, other cells by glyph and whole attribute.
bool LooksSame(Charset charset, Cell a, Cell b);

// How a terminal is told what to show: ANSI escape sequences, or the
// AVATAR/0+ codes of FidoNet BBS terminals (^V^A colour, ^V^H goto, ^Y
// repeat, ^V^G clear to end of line, ^L clear), which say the same in fewer
// bytes.
enum class Encoding { kAnsi, kAvatar };

// Where a Renderer believes one terminal's cursor is and how it is set.
struct TerminalState {
  int x = 1, y = 1;
  bool pos_known = false;  // false after column 80 was written and after a clear
  uint8_t attr = 0x07;     // the SGR state as a PC attribute
  bool attr_known = false;
  bool saved = false;  // the cursor was saved at this position with this attribute
  int saved_x = 1, saved_y = 1;
  uint8_t saved_attr = 0x07;
};

// What a Renderer believes one terminal shows and is set to.
struct TerminalShadow : TerminalState {
  std::array<Cell, kScreenCols * kScreenRows> cells;
};

class Renderer {
 public:
  // `no_c1`: a CP437 terminal that is no BBS terminal (the sysop's console
  // in a locale without UTF-8) gets Cp437NoC1Byte, so that nothing drawn can
  // reach it as a C1 control either.
  explicit Renderer(Charset charset, bool no_c1 = false, Encoding encoding = Encoding::kAnsi)
      : charset_(charset), no_c1_(no_c1), encoding_(encoding) {}

  // The bytes that make the terminal show `screen` (cells, cursor position):
  // nothing when it already does. The caller sends them in one write.
  // No cursor move where the cursor is, the cheapest move where one is
  // needed, no SGR already in effect; colours as plain SGR (30-37/40-47,
  // 1 for bright text, 5 for blink). A control byte in a cell is drawn as
  // its CP437 glyph on UTF-8 and as a safe visible substitute on CP437: no
  // cell ever reaches the terminal as a control. Drawing the last cell of
  // row 25 never scrolls the terminal.
  //
  // The renderer owns the terminal's saved cursor (ESC[s / ESC[u on CP437,
  // ESC 7 / ESC 8 on UTF-8): it uses it to come back to the writing position
  // after drawing elsewhere.
  //
  // AVATAR terminals get the same difference in AVATAR/0+ codes: the same
  // cells and cursor, chosen by the same costs, with runs of one cell as a
  // repeat; they have no saved cursor.
  std::string Flush(const Screen& screen);

  // Whether the bytes of the last Flush cleared the whole terminal (ESC[2J,
  // AVATAR's ^L): a repaint after Invalidate, or a clear chosen as the
  // cheapest way to the screen. Whatever else a caller drew on the terminal,
  // rows below the door's screen too, is gone then.
  bool cleared() const { return cleared_; }

  // Forgets the shadow: the next Flush repaints everything from a known
  // state (reset attributes, clear, home).
  void Invalidate();

  // For a caller that sends bytes of its own that save the cursor (ESC 7 or
  // ESC[s, around a status line): the renderer no longer trusts the saved
  // position it left there. Cells, cursor and attributes stay trusted when
  // those bytes restore them.
  void ForgetSavedCursor() { term_.saved = false; }

  Charset charset() const { return charset_; }
  Encoding encoding() const { return encoding_; }

 private:
  Charset charset_;
  bool no_c1_;
  Encoding encoding_;
  TerminalShadow term_;
  // Per row (1-25): the screen's RowVersion that the shadow's row is byte
  // for byte; 0 when not known.
  std::array<uint64_t, kScreenRows + 1> synced_{};
  bool valid_ = false;
  bool cleared_ = false;
  // The colours the last trip away from the cursor ended in.
  uint8_t last_trip_attr_ = 0;
  bool last_trip_known_ = false;
};

}  // namespace platform
