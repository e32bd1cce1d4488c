#include "platform/charset.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>
#include <string>

namespace platform {

std::optional<Charset> CharsetOfLocale() {
  // The program keeps the "C" locale (byte-wise ctype); the environment's is
  // set only long enough to ask for its codeset.
  const char* now = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = now != nullptr ? now : "C";
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  std::optional<Charset> charset;
  if (codeset != nullptr) {
    if (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0) {
      charset = Charset::kUtf8;
    } else if (std::strcmp(codeset, "CP437") == 0 || std::strcmp(codeset, "IBM437") == 0) {
      charset = Charset::kCp437;
    }
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return charset;
}

}  // namespace platform
