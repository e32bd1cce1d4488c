// Decimal numbers as the column-format files (KONVERSO.CFG, CHATSTAT.CFG,
// the counters file) hold them, read the way Turbo Pascal's Val reads them.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// A signed decimal number: leading blanks are skipped, an optional sign,
// then digits up to the end of the text. Anything else (no digits, a
// trailing blank, a letter, a value outside 32 bits) gives 0.
int32_t StrToIntOrZero(std::string_view text);

}  // namespace platform
