// What a text file's bytes say about how it was saved. The configuration
// files are CP437 text, but an editor of today may save them as UTF-8, with
// or without the byte order mark Windows editors put in front: read as
// CP437, that mark would stand in front of the first key (and the key would
// match nothing), and "Jörg" would read as "J├╢rg".
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Drops a leading UTF-8 byte order mark; true when there was one.
bool SkipUtf8Bom(std::string_view& text);
bool StripUtf8Bom(std::string& text);

// When every byte above 127 in `text` belongs to a well-formed UTF-8
// sequence of two to four bytes, and there is at least one: the first such
// word (the bytes between blanks or line ends around it, at most 40), else
// empty. CP437 text almost never passes: its letters and box lines above
// 127 stand alone or in runs that UTF-8 does not allow ("ö" is 0x94, a lone
// continuation byte; a line of "─" is 0xC4 0xC4).
std::string Utf8Sample(std::string_view text);

}  // namespace platform
