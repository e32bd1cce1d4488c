// Random screens, one after another, through both encodings: the ANSI bytes
// into libvterm, the AVATAR bytes into the AVATAR terminal of the tests.
// The input is a script of screen edits (the first byte of each says which,
// the next ones how); a flush after each edit that asks for one. Checks:
// both terminals show the Screen, cell for cell alike, no scroll, and no
// byte of the AVATAR stream that terminal does not know.
// Seeds: examples/ansi/*.ANS examples/templates/*.ANS
// Fuzz options: -max_len=4096
// Dictionary: testing/fuzz_dicts/ansi.dict
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/render.h"
#include "platform/screen.h"
#include "testing/avatar_terminal.h"
#include "testing/vterm_oracle.h"

namespace {

void Check(bool ok) {
  if (!ok) abort();
}

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Next() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using platform::Charset;
  platform::Screen s;
  platform::Renderer ansi(Charset::kCp437);
  platform::Renderer avatar(Charset::kCp437, false, platform::Encoding::kAvatar);
  testing_support::VTermOracle vt(Charset::kCp437);
  testing_support::AvatarTerminal avt(size % 2 == 1);
  Reader in{data, size};
  while (in.n > 0) {
    const uint8_t op = in.Next();
    switch (op % 8) {
      case 0:
      case 1:
        s.Put(in.Next());
        break;
      case 2:
        s.GotoXY(in.Next() % 82, in.Next() % 27);
        break;
      case 3:
        s.SetAttr(in.Next());
        break;
      case 4:
        s.RepeatChar(in.Next(), in.Next() % 100);
        break;
      case 5:
        s.ClearToEndOfLine();
        break;
      case 6:
        if (in.Next() % 16 == 0) s.Clear();
        break;
      default:
        s.SetCell(in.Next() % 80 + 1, in.Next() % 25 + 1, platform::Cell{in.Next(), in.Next()});
    }
    if ((op & 0x80) == 0 && in.n > 0) continue;
    vt.Feed(ansi.Flush(s));
    avt.Feed(avatar.Flush(s));
    Check(vt.Diff(s).empty());
    Check(avt.Diff(s).empty());
  }
  Check(vt.ScrolledLines() == 0 && avt.ScrolledLines() == 0 && avt.StrayControls() == 0);
  return 0;
}
