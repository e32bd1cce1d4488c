// Numbers as the door writes them into its texts: the chat log's date and
// time, the counters file, the built-in replacement words.
#pragma once

#include <cstdint>
#include <string>

namespace door {

// Decimal text of n: a minus sign when negative, no leading zeros or blanks.
std::string IntToStr(int32_t n);
// Decimal text of n; a single digit gets a "0" in front, longer texts stay.
std::string TwoDigits(uint16_t n);

}  // namespace door
