// PICTURES.CFG in the program directory: which ANSI file each of the 30
// picture keys shows, one picture a line, in key order:
//   ; comment (";" in column 1)
//   NAME.ANS      <- the first 12 characters are the name, taken as written
//                 <- an empty line is a picture too (an empty entry)
// Lines after the 30th picture are ignored. The door shows them (Ctrl-F1 to
// F10: pictures 1-10, Shift-: 11-20, Alt-: 21-30); the web console names
// the keys by them.
#pragma once

#include <array>
#include <string>

namespace kit {

inline constexpr int kPictureKeys = 30;
inline constexpr size_t kPictureNameMax = 12;
// Pictures 1..30 (CP437), index 0 unused.
using PictureList = std::array<std::string, kPictureKeys + 1>;

// Reads the file at `path` into *list (every entry the file does not name
// empty); false, with *list all empty, when it cannot be opened. A read
// failure throws platform::IoError.
bool ReadPictureList(const std::string& path, PictureList* list);

}  // namespace kit
