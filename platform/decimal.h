// Decimal numbers as the column-format files (KONVERSO.CFG, CHATSTAT.CFG,
// the counters file) hold them, read the way Turbo Pascal's Val reads them,
// and as the door's own texts (the console socket, user ids, socket names,
// the command line, RADU.INI) hold them: digits and nothing else. A number
// in a text goes through ParseDecimal; the streaming parsers of escape
// sequences (ansi, keys) gather their parameters digit by digit instead.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>

namespace platform {

// A signed decimal number: leading blanks are skipped, an optional sign,
// then digits up to the end of the text. Anything else (no digits, a
// trailing blank, a letter, a value outside 32 bits) gives 0.
int32_t StrToIntOrZero(std::string_view text);

// Whether a number may be written with a plus sign ("+5"), as Val and the
// files a person types by hand allow; the door's own texts never have one.
enum class PlusSign { kRefused, kTaken };

// A decimal number in [lo, hi] that is the whole text: digits, leading zeros
// allowed, a minus only for a signed T, no blank and, unless taken, no plus
// sign. False, and *out as it was, otherwise (a value outside T too).
template <typename T>
bool ParseDecimal(std::string_view text, T lo, T hi, T* out, PlusSign plus = PlusSign::kRefused) {
  if (plus == PlusSign::kTaken && text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return false;
  }
  T v{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

}  // namespace platform
