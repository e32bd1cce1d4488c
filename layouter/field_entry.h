// Typing a value into the value column: a whole number or a file name,
// echoed where it is typed in the current attribute.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace layouter {

// Room for every signed 16-bit number ("-32768"); further keys are not taken.
inline constexpr size_t kNumberEntryMax = 6;
// The columns a number takes in the value column, blanked before it is
// written or typed: the widest entry, which is wider than any value shown
// from the table ("65535"). Beside the help box the last of them is its
// blank margin, which gives way to a typed character there.
inline constexpr int kNumberColumns = static_cast<int>(kNumberEntryMax);

// The value of `text` as a whole number within signed 16 bits (blanks around
// it allowed, a sign in front allowed), or nothing.
std::optional<int16_t> ParseWholeNumber(std::string_view text);

// Reads a whole number at column x of row y, echoed in the current
// attribute; the old value there is blanked to black first. Blanks before
// the number are passed over, an empty line does not end the entry, and an
// entry that is no whole number within signed 16 bits is blanked and asked
// for again.
int16_t ReadNumberEntry(platform::Console& console, int x, int y);

// Reads a line at column x of row y in the current attribute, over
// `max_chars` blanks of it, and keeps the first `max_chars` characters (keys
// beyond them are not taken); an empty line gives "".
std::string ReadNameEntry(platform::Console& console, int x, int y, size_t max_chars);

}  // namespace layouter
