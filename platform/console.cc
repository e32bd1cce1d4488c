#include "platform/console.h"

namespace platform {

std::string Console::ReadLine(size_t max_chars) {
  std::string line;
  for (;;) {
    Key key = ReadKey();
    if (key.extended()) continue;
    if (key.ch == '\r') return line;
    if (key.ch == 8) {
      if (line.empty()) continue;
      line.pop_back();
      // Back over the character (onto the row above after a wrap), blank it
      // and stay there.
      int x = screen_.CursorX(), y = screen_.CursorY();
      if (screen_.WrapPending()) {
        // The cursor still stands on the last character of the row.
      } else if (x > 1) {
        --x;
      } else if (y > 1) {
        x = kScreenCols;
        --y;
      }
      screen_.GotoXY(x, y);
      screen_.Put(' ');
      screen_.GotoXY(x, y);
      continue;
    }
    // Controls other than Enter and BS do nothing in a typed line.
    if (key.ch < 0x20 || line.size() >= max_chars) continue;
    line += static_cast<char>(key.ch);
    screen_.Put(key.ch);
  }
}

void MemoryConsole::PushKeys(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto ch = static_cast<uint8_t>(bytes[i]);
    if (ch == 0 && i + 1 < bytes.size()) {
      keys_.push_back(Key{0, static_cast<uint8_t>(bytes[++i])});
    } else {
      keys_.push_back(Key{ch, 0});
    }
  }
}

Key MemoryConsole::ReadKey() {
  Flush();
  if (next_ >= keys_.size()) throw ProgramEnd(1, "end of input");
  return keys_[next_++];
}

}  // namespace platform
