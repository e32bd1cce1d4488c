/*
 * Skips leading spaces only and leaves sign, digits and range to ParseDecimal, so a refused text
 * and "0" look alike.
 */
#include "platform/decimal.h"

#include <limits>

namespace platform {

int32_t StrToIntOrZero(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  int32_t value = 0;
  return ParseDecimal(text.substr(first), std::numeric_limits<int32_t>::min(),
                      std::numeric_limits<int32_t>::max(), &value, PlusSign::kTaken)
             ? value
             : 0;
}

}  // namespace platform
