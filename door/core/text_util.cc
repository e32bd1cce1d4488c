/*
 * Turns integers into decimal text with std::to_string, padding a single digit to two.
 */
#include "door/core/text_util.h"

namespace door {

std::string IntToStr(int32_t n) { return std::to_string(n); }

std::string TwoDigits(uint16_t n) {
  std::string text = std::to_string(n);
  if (text.size() == 1) text.insert(text.begin(), '0');
  return text;
}

}  // namespace door
