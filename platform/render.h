// Renderer: keeps a shadow of what one terminal shows and writes only the
// difference between a Screen and that shadow.
#pragma once

#include <string>

#include "platform/screen.h"

namespace platform {

enum class Charset { kCp437, kUtf8 };

class Renderer {
 public:
  explicit Renderer(Charset charset) : charset_(charset) {}

  // The bytes that make the terminal show `screen` (cells, cursor position):
  // nothing when it already does. The caller sends them in one write.
  // No cursor move where the cursor is, the cheapest move where one is
  // needed, no SGR already in effect; colours as plain SGR (30-37/40-47,
  // 1 for bright text, 5 for blink). A control byte in a cell is drawn as
  // its CP437 glyph on UTF-8 and as a safe visible substitute on CP437: no
  // cell ever reaches the terminal as a control. Drawing the last cell of
  // row 25 never scrolls the terminal.
  std::string Flush(const Screen& screen);

  // Forgets the shadow: the next Flush repaints everything from a known
  // state (reset attributes, clear, home).
  void Invalidate();

  Charset charset() const { return charset_; }

 private:
  Charset charset_;
  // shadow state: filled in by render.cc
  Screen shadow_;
  bool valid_ = false;
};

}  // namespace platform
