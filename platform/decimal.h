// Decimal numbers as the column-format files (KONVERSO.CFG, CHATSTAT.CFG,
// the counters file) hold them, read the way Turbo Pascal's Val reads them,
// and as the door's own texts (the console socket, user ids, socket names)
// hold them: digits and nothing else.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace platform {

// A signed decimal number: leading blanks are skipped, an optional sign,
// then digits up to the end of the text. Anything else (no digits, a
// trailing blank, a letter, a value outside 32 bits) gives 0.
int32_t StrToIntOrZero(std::string_view text);

// A decimal number in [lo, hi] that is the whole text: no blank, no plus
// sign (a minus only for a signed T). False, and *out as it was, otherwise.
template <typename T>
bool ParseDecimal(std::string_view text, T lo, T hi, T* out) {
  T v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace platform
