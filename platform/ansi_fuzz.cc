// Random bytes, split at random points, into the ANSI interpreter; the
// result rendered for both kinds of terminal. The first bytes choose the
// split points. Checks: no crash or hang, split and whole parse alike, the
// renderer reaches a fixed point and sends no control byte of its own making.
// Seeds: examples/ansi/*.ANS examples/templates/*.ANS
// Fuzz options: -max_len=131072
// Dictionary: testing/fuzz_dicts/ansi.dict
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/ansi.h"
#include "platform/render.h"
#include "platform/screen.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

void CheckRendered(const platform::Screen& screen, platform::Charset charset) {
  platform::Renderer r(charset);
  const std::string out = r.Flush(screen);
  for (unsigned char c : out) {
    // Escape sequences, CR and BS are the renderer's own; nothing else below
    // the space may appear.
    Check(c >= 0x20 || c == 0x1B || c == '\r' || c == '\b');
    Check(c != 0x7F);
  }
  Check(r.Flush(screen).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t header = 1 + data[0] % 8;  // up to 7 split points
  if (size < header) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data + header), size - header);

  platform::Screen whole;
  platform::AnsiInterpreter(whole).Feed(body);

  platform::Screen split;
  platform::AnsiInterpreter ai(split);
  size_t pos = 0;
  for (size_t i = 1; i < header; ++i) {
    const size_t cut = std::min(body.size(), pos + data[i]);
    ai.Feed(body.substr(pos, cut - pos));
    pos = cut;
  }
  ai.Feed(body.substr(pos));
  Check(whole == split);

  CheckRendered(whole, platform::Charset::kCp437);
  CheckRendered(whole, platform::Charset::kUtf8);
  return 0;
}
