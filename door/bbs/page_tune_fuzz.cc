// Random bytes as a page tune file: every step is a tone or a pause of a
// time that is never negative, and a tune is never empty.
// Seeds: examples/sound/PAGE.TUN
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "door/bbs/page_tune.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const kit::TuneStep& s : kit::TunePass(text)) {
    if (s.hundredths < 0 || s.hz < 0) abort();
  }
  return 0;
}
