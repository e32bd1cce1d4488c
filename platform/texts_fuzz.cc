// Random bytes as a language file: reading never fails, no text it gives
// holds a control byte but a line break, and the texts written out as a
// language file read back as the same texts.
// Seeds: examples/texts/de.lng, examples/texts/en.lng
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/texts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const platform::TextsRead read = platform::ParseTexts(bytes, "F");
  for (const platform::TextDef& d : platform::kTextDefs) {
    for (char c : read.texts[d.id]) {
      if (static_cast<unsigned char>(c) < 0x20 && c != '\n') abort();
    }
  }
  const platform::TextsRead again = platform::ParseTexts(platform::LanguageFile(read.texts), "F");
  for (const platform::TextDef& d : platform::kTextDefs) {
    if (again.texts[d.id] != read.texts[d.id]) abort();
  }
  for (const std::string& p : read.problems) {
    for (char c : p) {
      if (static_cast<unsigned char>(c) < 0x20) abort();  // one line, nothing that acts
    }
  }
  return 0;
}
