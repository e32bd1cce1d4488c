// VTermOracle: a real terminal emulator (libvterm) behind rendered bytes, to
// check that a terminal shows exactly what a Screen holds.
#pragma once

#include <string>
#include <string_view>

#include "platform/render.h"
#include "platform/screen.h"

namespace testing_support {

class VTermOracle {
 public:
  // A terminal of cols x rows that reads UTF-8 or, for CP437, bytes that
  // are mapped to their CP437 glyphs before they reach the emulator.
  VTermOracle(platform::Charset charset, int cols = 80, int rows = 25);
  ~VTermOracle();
  VTermOracle(const VTermOracle&) = delete;
  VTermOracle& operator=(const VTermOracle&) = delete;

  // Makes the terminal's own default colours black on white, as a stock
  // xterm's, instead of the PC's light grey on black; call it before Feed.
  // A cell left in a default colour then reads as black text or a light
  // grey background, the PC colours nearest to what the terminal shows.
  void UseBlackOnWhiteDefaults();

  void Feed(std::string_view bytes);

  // The emulator's cell at (x, y), 1-based, as a CP437 cell (character
  // mapped back, colours as a PC attribute).
  platform::Cell CellAt(int x, int y) const;
  int CursorX() const;  // 1-based
  int CursorY() const;
  // Empty when every cell (and the cursor) equals the screen's; otherwise a
  // description of the first differences.
  std::string Diff(const platform::Screen& screen, bool check_cursor = true) const;
  // The rows as UTF-8 text (trailing blanks kept).
  std::string Row(int y) const;
  // Rows that went off the top of the emulator's screen since it was made.
  int ScrolledLines() const;

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace testing_support
