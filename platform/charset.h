// Charset: how a terminal encodes the PC's characters, and what the locale
// says a terminal speaks.
#pragma once

#include <optional>

namespace platform {

// CP437 bytes as BBS terminals take them, or UTF-8 as Linux terminals do.
enum class Charset { kCp437, kUtf8 };

// The charset the environment's locale (LC_ALL, LC_CTYPE, LANG) names, or
// nothing when it names another one (C, Latin-1, ...): what a terminal of
// an unknown locale gets is the caller's decision. The program's own locale
// is left as it was.
std::optional<Charset> CharsetOfLocale();

}  // namespace platform
