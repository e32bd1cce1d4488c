// Code page 437: the character set of every text the programs keep.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// The Unicode code point of a CP437 byte. 0x00-0x1F and 0x7F map to the
// glyphs the PC shows for them (0x01 is U+263A, 0x7F is U+2302); 0x00 and
// 0xFF are shown as blanks (U+0020 and U+00A0).
char32_t Cp437ToUnicode(uint8_t byte);

// The CP437 byte that shows a code point, or -1 when CP437 has none. Each of
// the 256 code points above maps back to its byte; U+0020 gives 0x20.
int UnicodeToCp437(char32_t code_point);

void AppendUtf8(std::string& out, char32_t code_point);
std::string Cp437ToUtf8(std::string_view cp437);

// Upper case as the door compares words: a-z and the eight CP437 letters
// ü é ä å ç æ ö ñ (129 130 132 134 135 145 148 164) to Ü É Ä Å Ç Æ Ö Ñ
// (154 144 142 143 128 146 153 165); nothing else changes.
char UpCaseCP437(char c);
std::string UpperCP437(std::string_view text);

// The text with each byte below the space and DEL as '?': words from
// outside (a drop file, a caller, a door's message) shown where no byte of
// them may act on the terminal as a control.
std::string MaskControls(std::string text);
// The same, and every byte above '~' too: what a peer sent, for a log line
// that must stay plain ASCII whatever the peer's character set.
std::string MaskToAscii(std::string text);

}  // namespace platform
