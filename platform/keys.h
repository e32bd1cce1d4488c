// KeyDecoder: terminal input bytes to PC keys. An ordinary key is one CP437
// byte; an extended key is the byte 0 followed by the PC scan code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/charset.h"

namespace platform {

struct Key {
  uint8_t ch = 0;    // the CP437 byte; 0 for an extended key
  uint8_t scan = 0;  // the scan code of an extended key
  bool extended() const { return ch == 0; }
  bool operator==(const Key&) const = default;
};

// PC scan codes the programs name.
namespace scan {
inline constexpr uint8_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77;
inline constexpr uint8_t kHome = 71, kEnd = 79, kPgUp = 73, kPgDn = 81, kIns = 82, kDel = 83;
inline constexpr uint8_t kCtrlPgUp = 132, kCtrlPgDn = 118;
inline constexpr uint8_t kF1 = 59;       // F1-F10: 59-68
inline constexpr uint8_t kShiftF1 = 84;  // 84-93
inline constexpr uint8_t kCtrlF1 = 94;   // 94-103
inline constexpr uint8_t kAltF1 = 104;   // 104-113
inline constexpr uint8_t kAlt1 = 120;    // Alt-1..Alt-9 120-128, Alt-0 129
inline constexpr uint8_t kAltMinus = 130, kAltEquals = 131;
// Alt-letters: the scan code of the letter's key.
uint8_t AltLetter(char letter);  // 'a'..'z' or 'A'..'Z'; 0 for anything else
}  // namespace scan

// The bytes an xterm sends for a PC key (for scripted input in tests and
// end-to-end runs): the inverse of KeyDecoder for every key it knows, BS
// as DEL (0x7F) as the Backspace key sends it. An ordinary key beyond ASCII
// is its CP437 byte, or its character in UTF-8 for a UTF-8 terminal. Empty
// for a scan code no terminal sends.
std::string EncodeKeyForTerminal(Key key, Charset charset = Charset::kCp437);

class KeyDecoder {
 public:
  explicit KeyDecoder(Charset charset) : charset_(charset) {}

  // Decodes what arrived; keys that are complete are appended to `keys`.
  // xterm, tmux and ANSI-BBS sequences for arrows, Home, End, PgUp, PgDn,
  // Ins, Del, F1-F10 plain and with Shift, Ctrl and Alt; ESC + letter or
  // digit, '-' and '=' as the Alt keys; UTF-8 mapped to CP437 on a UTF-8
  // terminal; DEL (0x7F) as BS (8). Partial input is kept for the next call.
  void Feed(std::string_view bytes, std::vector<Key>& keys);

  // True while bytes wait that may still become a sequence (a lone Esc so
  // far). The event loop calls Expire() when nothing more arrived within
  // the Esc timeout; what waits is then delivered as plain keys.
  bool Pending() const;
  void Expire(std::vector<Key>& keys);

 private:
  Charset charset_;
  std::string pending_;
};

}  // namespace platform
