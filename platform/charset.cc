/*
 * Works out which character set the environment's locale implies for a terminal.
 * DescribeLocaleCharset asks the C library for the codeset and, when the locale cannot be set,
 * parses its name with CharsetOfLocaleName instead. The locale is process-wide, so other threads
 * must not depend on it during the call.
 */
#include "platform/charset.h"

#include <langinfo.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

std::optional<Charset> CharsetOfLocaleName(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return std::nullopt;
  // In C.UTF-8@euro the dot is at 1 and the @ at 7, so 7 - 1 - 1 = 5 characters are taken. Without
  // an @ the count wraps to a huge value and substr stops at the end.
  std::string codeset = name.substr(dot + 1, name.find('@', dot) - dot - 1);
  std::string plain;
  for (char c : codeset) {
    if (c != '-' && c != '_')
      plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (plain == "utf8") return Charset::kUtf8;
  if (plain == "cp437" || plain == "ibm437") return Charset::kCp437;
  return std::nullopt;
}

LocaleCharset DescribeLocaleCharset() {
  LocaleCharset out;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') {
      out.name = std::string(var) + "=" + v;
      break;
    }
  }
  // The program keeps the "C" locale (byte-wise ctype); the environment's is
  // set only long enough to ask for its codeset.
  const char* now = std::setlocale(LC_CTYPE, nullptr);
  // Copied because the next setlocale call may overwrite the string behind the pointer.
  const std::string saved = now != nullptr ? now : "C";
  if (std::setlocale(LC_CTYPE, "") == nullptr) {
    out.installed = false;
    if (!out.name.empty())
      out.charset = CharsetOfLocaleName(out.name.substr(out.name.find('=') + 1));
  } else {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset != nullptr) {
      if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0) {
        out.charset = Charset::kUtf8;
      } else if (std::strcmp(codeset, "CP437") == 0 || std::strcmp(codeset, "IBM437") == 0) {
        out.charset = Charset::kCp437;
      }
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return out;
}

std::optional<Charset> CharsetOfLocale() { return DescribeLocaleCharset().charset; }

}  // namespace platform
