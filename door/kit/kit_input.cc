// Keys for the door: reading one, a line, an input field, and waiting.
#include <utility>
#include <vector>

#include "door/kit/kit_impl.h"

namespace kit {

char DoorKit::Impl::ReadKey() {
  char ch;
  for (;;) {
    ProcessIntake();
    if (keys_.Take(&ch)) return ch;
    FlushAll();
    Poll(-1);
  }
}

char DoorKit::DoorReadKey() { return impl_->ReadKey(); }

bool DoorKit::DoorLastKeyLocal() const { return impl_->keys_.last_local(); }

void DoorKit::DoorFlushInput() {
  // Hot keys among the dropped keys still run.
  impl_->CheckNow();
  impl_->keys_.DropArrivedSinceTaken();
}

void DoorKit::DoorDelay(int ms) {
  Impl& k = *impl_;
  k.FlushAll();
  const int64_t end = k.Now() + std::max(ms, 0);
  for (;;) {
    k.ProcessIntake();
    const int64_t now = k.Now();
    if (now >= end) break;
    k.Poll(end - now);
  }
  k.FlushAll();
}

bool DoorKit::DoorDelayUntilLocalKey(int ms) {
  Impl& k = *impl_;
  k.FlushAll();
  const int64_t end = k.Now() + std::max(ms, 0);
  const uint64_t mark = k.keys_.arrivals();
  bool key = false;
  for (;;) {
    k.ProcessIntake();
    key = k.keys_.LocalArrivedAfter(mark);
    const int64_t now = k.Now();
    if (key || now >= end) break;
    k.Poll(end - now);
  }
  k.FlushAll();
  return key;
}

namespace {
// What is typed into a line or a field goes to the chat as lines
// without a name.
constexpr ChatEvent::Speaker kFieldSpeaker = ChatEvent::Speaker::kField;
}  // namespace

std::string DoorKit::DoorReadLine(size_t max_chars) {
  std::string line;
  // Where each character was echoed: a line that ran past column 80 goes on
  // in the next row, and BS must take back the cell it really used.
  std::vector<std::pair<int, int>> cells;
  for (;;) {
    const char c = DoorReadKey();
    const uint8_t u = static_cast<uint8_t>(c);
    if (u == 0) {
      DoorReadKey();  // an extended key: its scan code goes with it
      continue;
    }
    if (u == 13) {
      ChatKey(kFieldSpeaker, {}, c);
      break;
    }
    if (u == 8) {
      if (!line.empty()) {
        ChatKey(kFieldSpeaker, {}, c);
        line.pop_back();
        const auto [x, y] = cells.back();
        cells.pop_back();
        DoorGotoXY(x, y);
        DoorWrite(" ");
        DoorGotoXY(x, y);
      }
      continue;
    }
    if (u < 32 || line.size() >= max_chars) continue;
    line += c;
    ChatKey(kFieldSpeaker, {}, c);
    DoorWrite(std::string_view(&c, 1));
    const platform::Screen& s = impl_->screen_;
    cells.emplace_back(s.WrapPending() ? s.CursorX() : s.CursorX() - 1, s.CursorY());
  }
  return line;
}

uint8_t DoorKit::DoorInputField(std::string& text, int width, const std::bitset<256>& allowed,
                                const std::bitset<256>& exit_keys, char fill) {
  platform::Screen& s = impl_->screen_;
  width = std::clamp(width, 0, platform::kScreenCols);
  const int x0 = s.CursorX(), y0 = s.CursorY();
  const int cells = std::min(width, platform::kScreenCols - x0 + 1);
  auto draw = [&] {
    const int shown = std::min<int>(static_cast<int>(text.size()), cells);
    DoorGotoXY(x0, y0);
    DoorWrite(std::string_view(text).substr(0, shown));
    if (cells > shown) DoorRepeatChar(fill, cells - shown);
    DoorGotoXY(x0 + shown, y0);
  };
  draw();
  for (;;) {
    const uint8_t c = static_cast<uint8_t>(DoorReadKey());
    if (c == 0) {
      const uint8_t scan = static_cast<uint8_t>(DoorReadKey());
      const uint8_t code = scan == platform::scan::kUp ? 1 : scan == platform::scan::kDown ? 2 : 0;
      if (code != 0 && exit_keys[code]) return code;
      continue;
    }
    if (exit_keys[c]) {
      ChatKey(kFieldSpeaker, {}, '\r');
      return c;
    }
    if (c == 8) {
      if (!text.empty()) {
        ChatKey(kFieldSpeaker, {}, static_cast<char>(c));
        text.pop_back();
        draw();
      }
      continue;
    }
    if (allowed[c] && static_cast<int>(text.size()) < width) {
      text += static_cast<char>(c);
      ChatKey(kFieldSpeaker, {}, static_cast<char>(c));
      draw();
    }
  }
}

}  // namespace kit
