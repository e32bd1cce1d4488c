#include "platform/ansi.h"

#include <algorithm>

namespace platform {
namespace {

// Longer parameter strings are no sequence any BBS picture uses; the cap
// keeps a run of digits from growing without bound.
constexpr size_t kMaxParamBytes = 32;
constexpr int kMaxParams = 16;
constexpr int kMissing = -1;

// Splits "1;;30" into {1, missing, 30}. Returns -1 when a parameter holds
// something other than digits (sub-parameters, private markers).
int ParseParams(const std::string& text, int* out) {
  int n = 0;
  int value = kMissing;
  for (char c : text) {
    if (c == ';') {
      if (n == kMaxParams) return -1;
      out[n++] = value;
      value = kMissing;
    } else if (c >= '0' && c <= '9') {
      value = std::min(9999, (value == kMissing ? 0 : value * 10) + (c - '0'));
    } else {
      return -1;
    }
  }
  if (n == kMaxParams) return -1;
  out[n++] = value;
  return n;
}

// A count or coordinate: missing and 0 both mean 1.
int Count(const int* params, int count, int i) {
  return (i < count && params[i] > 0) ? params[i] : 1;
}

}  // namespace

bool AnsiInterpreter::Feed(std::string_view bytes) {
  for (char c : bytes) {
    if (stopped_) break;
    const auto b = static_cast<uint8_t>(c);
    if (b == 0x1A) {  // end of the picture; a SAUCE record may follow
      stopped_ = true;
      state_ = State::kNormal;
      break;
    }
    switch (state_) {
      case State::kNormal:
        Normal(b);
        break;
      case State::kEscape:
        Escape(b);
        break;
      case State::kSequence:
        Sequence(b);
        break;
    }
  }
  return !stopped_;
}

void AnsiInterpreter::Reset() {
  state_ = State::kNormal;
  params_.clear();
  broken_ = false;
  stopped_ = false;
  reverse_ = false;
}

void AnsiInterpreter::Normal(uint8_t b) {
  switch (b) {
    case 0x1B:
      state_ = State::kEscape;
      break;
    case '\r':
      screen_.CarriageReturn();
      break;
    case '\n':
      screen_.LineFeed();
      break;
    case '\b':
      screen_.GotoXY(screen_.CursorX() - 1, screen_.CursorY());
      break;
    case '\t':
      screen_.GotoXY((screen_.CursorX() - 1) / 8 * 8 + 9, screen_.CursorY());
      break;
    case 0x07:  // the bell is a sound, not a glyph
      break;
    default:
      screen_.Put(b);  // ANSI.SYS shows every other control byte as its glyph
      break;
  }
}

void AnsiInterpreter::Escape(uint8_t b) {
  state_ = State::kNormal;
  switch (b) {
    case '[':
      state_ = State::kSequence;
      params_.clear();
      broken_ = false;
      break;
    case '7':
      saved_x_ = screen_.CursorX();
      saved_y_ = screen_.CursorY();
      break;
    case '8':
      screen_.GotoXY(saved_x_, saved_y_);
      break;
    case 0x1B:
      state_ = State::kEscape;
      break;
    default:  // an escape this screen does not know: both bytes are skipped
      break;
  }
}

void AnsiInterpreter::Sequence(uint8_t b) {
  if (b >= 0x30 && b <= 0x3F) {
    if (params_.size() < kMaxParamBytes) {
      params_ += static_cast<char>(b);
    } else {
      broken_ = true;
    }
  } else if (b >= 0x20 && b <= 0x2F) {
    broken_ = true;  // intermediate bytes: no sequence of ours has them
  } else if (b >= 0x40 && b <= 0x7E) {
    state_ = State::kNormal;
    if (!broken_) Execute(static_cast<char>(b));
  } else {
    // A control or CP437 byte cannot be part of a sequence: the sequence
    // was broken off, and the byte counts as text again.
    state_ = State::kNormal;
    Normal(b);
  }
}

void AnsiInterpreter::Execute(char final) {
  int p[kMaxParams];
  const int n = ParseParams(params_, p);
  if (n < 0) return;  // private (ESC[?7h and the like) or malformed
  const int x = screen_.CursorX();
  const int y = screen_.CursorY();
  const int mode = p[0] == kMissing ? 0 : p[0];
  const uint8_t attr = screen_.Attr();
  auto blank = [&](int from_x, int from_y, int to_x, int to_y) {
    for (int yy = from_y; yy <= to_y; ++yy) {
      const int x0 = yy == from_y ? from_x : 1;
      const int x1 = yy == to_y ? to_x : kScreenCols;
      for (int xx = x0; xx <= x1; ++xx) screen_.SetCell(xx, yy, Cell{' ', attr});
    }
  };
  switch (final) {
    case 'm':
      SelectGraphicRendition(p, n);
      break;
    case 'H':
    case 'f':
      screen_.GotoXY(Count(p, n, 1), Count(p, n, 0));
      break;
    case 'A':
      screen_.GotoXY(x, y - Count(p, n, 0));
      break;
    case 'B':
      screen_.GotoXY(x, y + Count(p, n, 0));
      break;
    case 'C':
      screen_.GotoXY(x + Count(p, n, 0), y);
      break;
    case 'D':
      screen_.GotoXY(x - Count(p, n, 0), y);
      break;
    case 'J':
      if (mode == 2) {
        screen_.Clear();  // as ANSI.SYS: the cursor goes home
      } else if (mode == 0) {
        blank(x, y, kScreenCols, kScreenRows);
      } else if (mode == 1) {
        blank(1, 1, x, y);
      }
      break;
    case 'K':
      if (mode == 0) {
        screen_.ClearToEndOfLine();
      } else if (mode == 1) {
        blank(1, y, x, y);
      } else if (mode == 2) {
        blank(1, y, kScreenCols, y);
      }
      break;
    case 's':
      saved_x_ = x;
      saved_y_ = y;
      break;
    case 'u':
      screen_.GotoXY(saved_x_, saved_y_);
      break;
    default:  // modes, reports, scrolling regions: nothing a PC screen shows
      break;
  }
}

void AnsiInterpreter::SelectGraphicRendition(const int* params, int count) {
  const uint8_t a = screen_.Attr();
  int fg = reverse_ ? (a >> 4) & 7 : a & 7;
  int bg = reverse_ ? a & 7 : (a >> 4) & 7;
  bool bright = a & 0x08;
  bool blink = a & 0x80;
  bool reverse = reverse_;
  // PC colour order: ANSI 1 (red) is PC 4, ANSI 4 (blue) is PC 1, ...
  static constexpr int kPcColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  for (int i = 0; i < count; ++i) {
    const int v = params[i] == kMissing ? 0 : params[i];
    if (v == 0) {
      fg = 7, bg = 0, bright = blink = reverse = false;
    } else if (v == 1) {
      bright = true;
    } else if (v == 5) {
      blink = true;
    } else if (v == 7) {
      reverse = true;
    } else if (v == 22) {
      bright = false;
    } else if (v == 25) {
      blink = false;
    } else if (v == 27) {
      reverse = false;
    } else if (v >= 30 && v <= 37) {
      fg = kPcColor[v - 30];
    } else if (v == 39) {
      fg = 7;
    } else if (v >= 40 && v <= 47) {
      bg = kPcColor[v - 40];
    } else if (v == 49) {
      bg = 0;
    } else if ((v == 38 || v == 48) && i + 1 < count) {
      // An extended colour's own numbers (5;n or 2;r;g;b) are no attributes.
      i += params[i + 1] == 5 ? 2 : params[i + 1] == 2 ? 4 : 0;
    }
  }
  reverse_ = reverse;
  // Bright stays with the text, whichever colour the text shows.
  const int shown_fg = (reverse ? bg : fg) | (bright ? 8 : 0);
  screen_.SetAttr(MakeAttr(shown_fg, reverse ? fg : bg, blink));
}

void ApplyAnsi(Screen& screen, std::string_view bytes) {
  AnsiInterpreter interpreter(screen);
  interpreter.Feed(bytes);
}

}  // namespace platform
