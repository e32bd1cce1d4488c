// Charset: how a terminal encodes the PC's characters, and what the locale
// says a terminal speaks.
#pragma once

#include <optional>
#include <string>

namespace platform {

// CP437 bytes as BBS terminals take them, or UTF-8 as Linux terminals do.
enum class Charset { kCp437, kUtf8 };

// What the environment's locale says of the terminal.
struct LocaleCharset {
  std::optional<Charset> charset;  // nothing: another charset (C, Latin-1, ...)
  std::string name;                // "LANG=en_US.UTF-8", the variable that decides; empty: none
  bool installed = true;           // false: the system has no such locale
};

// The charset the environment's locale (LC_ALL, LC_CTYPE, LANG, the first
// that is set) names. A locale that is not installed (LANG=en_US.UTF-8 over
// SSH on a machine with only C.UTF-8) is read from its name, as terminal
// programs do: ".UTF-8" or ".utf8" in it means UTF-8. The program's own
// locale is left as it was.
LocaleCharset DescribeLocaleCharset();

// Only the charset of DescribeLocaleCharset: what a terminal of an unknown
// locale gets is the caller's decision.
std::optional<Charset> CharsetOfLocale();

// The charset a locale's name says ("en_US.UTF-8", "de_DE.utf8",
// "C.UTF-8@euro"), or nothing.
std::optional<Charset> CharsetOfLocaleName(const std::string& name);

}  // namespace platform
