#pragma once
#include <cstdint>
#include <string>
#include <string_view>
namespace door {
// Decimal text of n: a minus sign when negative, no leading zeros or blanks.
std::string IntToStr(int32_t n);
// Decimal text of n; a single digit gets a "0" in front, longer texts stay.
std::string TwoDigits(uint16_t n);
// A signed decimal number as the door's files hold it: leading blanks are
// skipped, an optional sign, then digits up to the end of the text. Anything
// else (no digits, a trailing blank, a letter, a value outside 32 bits)
// gives 0.
int32_t StrToIntOrZero(std::string_view text);
}  // namespace door
