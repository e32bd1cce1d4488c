// Bytes the renderer sends for the chat's typical output, per terminal kind.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/ansi.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "testing/sample_pictures.h"

namespace {

using platform::Charset;
using platform::Renderer;
using platform::Screen;

// Mixes capitals, small letters, digits, blanks and punctuation, so runs of one class stay short
// and ClassAttr has changes to charge for.
const char kText[] =
    "Hallo Sysop, ich habe 3 Fragen zu Deinem BBS: wann ist der Upload-Bereich "
    "wieder offen? Gibt es die 2. Ausgabe vom Magazin (Nr. 17) schon? Und: "
    "funktioniert ZModem mit 28800 Baud? Danke & Gruss, Kalle 1995!";

// The four attributes share background 1, so a change of class alters the text colour and not the
// ground.
uint8_t ClassAttr(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return 0x1E;  // yellow on blue
  if (c >= 'a' && c <= 'z') return 0x1B;  // light cyan
  if (c >= '0' && c <= '9') return 0x1D;  // light magenta
  return 0x17;
}

// Types `count` characters of kText into a window from (3,3) to (78,10), one
// flush per character, coloured by class or not. `trip` puts each character
// at the other party's window and returns the cursor to (3,15) as the chat
// loop does after a caller's key.
double BytesPerChar(Charset cs, bool class_colours, bool trip, int count,
                    platform::Encoding enc = platform::Encoding::kAnsi) {
  Screen s;
  Renderer r(cs, false, enc);
  s.SetAttr(0x17);
  s.Clear();
  // This first repaint is left out of the count; only what the typed characters cost goes into
  // bytes.
  r.Flush(s);
  int x = 3, y = 3;
  size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    // The - 1 leaves out the terminating NUL; the text starts over when count runs past its end.
    const uint8_t c = static_cast<uint8_t>(kText[i % (sizeof kText - 1)]);
    s.SetAttr(class_colours ? ClassAttr(c) : 0x1E);
    s.GotoXY(x, y);
    // 0xFF shows as a blank as well, but as a cell it differs from the ' ' that Clear left there.
    s.Put(c == ' ' ? 0xFF : c);
    if (++x > 78) {
      x = 3;
      // The window holds 76 columns by 8 rows, 608 cells, so with a count of 1000 the last 392
      // characters are typed over earlier ones.
      y = y == 10 ? 3 : y + 1;
    }
    // Without a trip the cursor already stands where the next character goes. With one it rests
    // below the window, so each flush pays for the way there and back.
    s.GotoXY(trip ? 3 : x, trip ? 15 : y);
    bytes += r.Flush(s).size();
  }
  // The count must be above zero; with 0 this would divide zero by zero.
  return static_cast<double>(bytes) / count;
}

std::string GeneratedPicture() {
  // The fixed seed gives repeated runs of one build the same picture.
  std::mt19937 rng(1);
  std::string p = "\x1b[0m\x1b[2J";
  const char shades[] = "\xB0\xB1\xB2\xDB\xDC\xDF  ";
  for (int y = 1; y <= 24; ++y) {
    // Each row is 20 runs of four glyphs under one colour pair. No cursor moves are written: the
    // glyph after column 80 wraps to the next row.
    for (int x = 1; x <= 80; x += 4) {
      p += "\x1b[" + std::to_string(30 + rng() % 8) + ";" + std::to_string(40 + rng() % 8) + "m";
      for (int i = 0; i < 4; ++i) p += shades[rng() % (sizeof shades - 1)];
    }
  }
  return p;
}

std::vector<std::pair<std::string, std::string>> Pictures() {
  auto out = testing_support::SamplePictures();
  // Put first, so the table has a row even when there are no sample pictures.
  out.insert(out.begin(), {"generated 24x80 blocks", GeneratedPicture()});
  return out;
}

}  // namespace

int main() {
  using platform::Encoding;
  constexpr int kChars = 1000;
  std::printf("Bytes sent per typed character (%d characters, a flush after each)\n", kChars);
  std::printf("  %-58s %8s %8s %8s %6s\n", "", "CP437", "UTF-8", "AVATAR", "ratio");
  struct Row {
    const char* what;
    bool class_colours, trip;
  } rows[] = {
      {"(a) one colour, typed at the cursor", false, false},
      {"(b) colour by class (capitals, small, digits, other)", true, false},
      {"(c) colour by class, the other party's window and back", true, true},
  };
  for (const Row& row : rows) {
    const double ansi = BytesPerChar(Charset::kCp437, row.class_colours, row.trip, kChars);
    const double avatar =
        BytesPerChar(Charset::kCp437, row.class_colours, row.trip, kChars, Encoding::kAvatar);
    // A ratio below 1 means AVATAR needs fewer bytes than ANSI, both on CP437.
    std::printf("  %-58s %8.2f %8.2f %8.2f %6.2f\n", row.what, ansi,
                BytesPerChar(Charset::kUtf8, row.class_colours, row.trip, kChars), avatar,
                avatar / ansi);
  }

  std::printf("\nFull repaint of an ANSI picture (after Invalidate); AVATAR and ratio on CP437\n");
  std::printf("  %-30s %10s %10s %10s %10s %6s\n", "picture", "file", "CP437", "UTF-8", "AVATAR",
              "ratio");
  for (const auto& [name, bytes] : Pictures()) {
    Screen s;
    platform::ApplyAnsi(s, bytes);
    // Each temporary Renderer knows nothing of its terminal yet, so its first Flush is a full
    // repaint and no size depends on the one before.
    const size_t cp437 = Renderer(Charset::kCp437).Flush(s).size();
    const size_t utf8 = Renderer(Charset::kUtf8).Flush(s).size();
    const size_t avatar = Renderer(Charset::kCp437, false, Encoding::kAvatar).Flush(s).size();
    std::printf("  %-30s %10zu %10zu %10zu %10zu %6.2f\n", name.c_str(), bytes.size(), cp437, utf8,
                avatar, static_cast<double>(avatar) / static_cast<double>(cp437));
  }
  return 0;
}
