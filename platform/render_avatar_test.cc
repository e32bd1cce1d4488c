// The renderer's AVATAR encoding: exact bytes for what it chooses, and a
// terminal that knows only AVATAR/0+ shows what the Screen holds, cell for
// cell as a real ANSI terminal shows the ANSI stream of the same screens.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/ansi.h"
#include "platform/cp437.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "testing/avatar_terminal.h"
#include "testing/sample_pictures.h"
#include "testing/vterm_oracle.h"

namespace platform {
namespace {

using testing_support::AvatarTerminal;
using testing_support::VTermOracle;

// The code takes the row before the column, the reverse of the parameters here and of GotoXY:
// Goto(40, 12) gives 16 08 0C 28 in hex.
std::string Goto(int x, int y) {
  return {'\x16', '\x08', static_cast<char>(y), static_cast<char>(x)};
}
// The braced list builds the string byte by byte, so attribute 0x00 stays a real third byte
// instead of ending the string.
std::string Attr(uint8_t a) { return {'\x16', '\x01', static_cast<char>(a)}; }

// The constructor takes the opening repaint out of the way, so a test sees only the bytes its own
// edits cause. It leaves the shadow empty, the cursor at 1,1 and attribute 0x03 in effect, which
// is why cases that draw in 0x03 expect no attribute code.
struct Fixture {
  Fixture() : r(Charset::kCp437, false, Encoding::kAvatar) {
    EXPECT_EQ(r.Flush(s), "\x0c" + Goto(1, 1));
  }
  std::string Flush() { return r.Flush(s); }
  Screen s;
  Renderer r;
};

TEST(RenderAvatarTest, CodesForColoursMovesAndRepeats) {
  // Some expected bytes need working out. Ten '=' from column 71 become a repeat of 9 (columns
  // 71-79) and one plain byte for column 80, after which the position is unknown and a full goto
  // follows. The cleared row end was set to 0x10 but is sent as 0x13: only the background of a
  // blank counts, so the foreground 3 in effect stays. "abc" stands in a literal of its own
  // because a hex escape would swallow its letters.
  struct Case {
    const char* what;
    void (*edit)(Screen&);
    std::string bytes;
  } cases[] = {
      // ^L leaves cyan in effect: light grey text needs its attribute.
      {"typing", [](Screen& s) { s.Write("ab"); }, Attr(0x07) + "ab"},
      {"colour in one byte", [](Screen& s) { s.SetAttr(0x1E), s.Write("x"); }, Attr(0x1E) + "x"},
      {"blink is a code of its own", [](Screen& s) { s.SetAttr(0x8C), s.Write("x"); },
       Attr(0x0C) + "\x16\x02x"},
      {"goto", [](Screen& s) { s.GotoXY(40, 12), s.SetAttr(0x03), s.Write("x"); },
       Goto(40, 12) + "x"},
      {"a run is a repeat", [](Screen& s) { s.SetAttr(0x03), s.RepeatChar(0xC4, 20); },
       std::string("\x19\xC4\x14", 3)},
      {"three cells are written", [](Screen& s) { s.SetAttr(0x03), s.RepeatChar(0xC4, 3); },
       "\xC4\xC4\xC4"},
      {"a coloured row end is a clear to the end of the line",
       [](Screen& s) { s.GotoXY(50, 3), s.SetAttr(0x10), s.ClearToEndOfLine(), s.GotoXY(1, 1); },
       Goto(50, 3) + Attr(0x13) + "\x16\x07" + "\x16\x08\x01\x01"},
      {"a repeat stops before column 80",
       [](Screen& s) { s.GotoXY(71, 2), s.SetAttr(0x03), s.RepeatChar('=', 10), s.GotoXY(1, 3); },
       Goto(71, 2) + "\x19=\x09" + "=" + Goto(1, 3)},
      {"a row down and a step back",
       [](Screen& s) { s.GotoXY(1, 2), s.SetAttr(3), s.Write("abc"), s.GotoXY(3, 3); },
       "\x16\x04"
       "abc\x16\x04\b"},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.edit(f.s);
    EXPECT_EQ(f.Flush(), c.bytes) << c.what;
    // The first Flush brought the shadow level with the Screen, so a second one without an edit
    // has nothing to send.
    EXPECT_EQ(f.Flush(), "") << c.what;
  }
}

TEST(RenderAvatarTest, TheLastCellIsPushedInWithoutScrolling) {
  for (const bool deferred : {false, true}) {
    Fixture f;
    AvatarTerminal t(deferred);
    // The Fixture has already consumed the renderer's opening bytes, so this terminal gets its
    // clear by hand; it has to start in the state the shadow assumes.
    t.Feed("\x0c");
    f.s.GotoXY(78, 25);
    f.s.SetAttr(0x1F);
    f.s.Write("XY");
    f.s.SetAttr(0x4E);
    f.s.Put('Z');
    f.s.GotoXY(1, 1);
    const std::string bytes = f.Flush();
    t.Feed(bytes);
    EXPECT_EQ(t.Diff(f.s), "") << ::testing::PrintToString(bytes);
    EXPECT_EQ(t.ScrolledLines(), 0);
    // The first and last place of the insert code agree, so it is not sent twice.
    EXPECT_EQ(bytes.find("\x16\x09"), bytes.rfind("\x16\x09")) << "one insert";
  }
}

// Half the bytes are printable ASCII, three in ten come from the upper half and two in ten from
// the special list.
uint8_t RandomByte(std::mt19937& rng) {
  const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
  if (kind < 5) return static_cast<uint8_t>(std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
  if (kind < 8) return static_cast<uint8_t>(std::uniform_int_distribution<int>(0x80, 0xFF)(rng));
  // Bytes that are AVATAR's codes must only ever be drawn.
  const uint8_t special[] = {0x16, 0x19, 0x0C, 0x1B, 0x7F, 0xFF, 0x00, 0x08, 0x01};
  // The upper bound is the last index of the nine entries above and has to follow the list when it
  // changes.
  return special[std::uniform_int_distribution<int>(0, 8)(rng)];
}

// The order in which the pick calls within one argument list run is up to the compiler, so a seed
// number may stand for another script on another toolchain.
void RandomEdit(Screen& s, std::mt19937& rng) {
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  switch (pick(0, 12)) {
    case 0:
    case 1:
    case 2:
      for (int n = pick(1, 12); n > 0; --n) s.Put(RandomByte(rng));
      break;
    case 3:
    case 4:
      s.GotoXY(pick(1, 80), pick(1, 25));
      break;
    case 5:
      // Stays near the bottom right corner, so that writes often reach the last cell, where a
      // terminal could scroll.
      s.GotoXY(pick(76, 80), pick(23, 25));
      break;
    case 6:
    case 7:
      s.SetAttr(static_cast<uint8_t>(pick(0, 255)));
      break;
    case 8:
      if (pick(0, 9) == 0) s.Clear();
      break;
    case 9:
      s.ClearToEndOfLine();
      break;
    case 10:
      // Counts run from 0, an empty run, to 120, more than one row holds.
      s.RepeatChar(RandomByte(rng), pick(0, 120));
      break;
    case 11:
      if (pick(0, 4) == 0) s.ScrollUp();
      break;
    default:
      s.SetCell(pick(1, 80), pick(1, 25),
                Cell{RandomByte(rng), static_cast<uint8_t>(pick(0, 255))});
  }
}

TEST(RenderAvatarTest, RandomEditsAlwaysShowTheScreen) {
  for (const bool deferred : {false, true}) {
    for (unsigned seed = 1; seed <= 10; ++seed) {
      std::mt19937 rng(seed);
      Screen s;
      Renderer r(Charset::kCp437, false, Encoding::kAvatar);
      AvatarTerminal t(deferred);
      for (int batch = 0; batch < 300; ++batch) {
        for (int i = std::uniform_int_distribution<int>(1, 8)(rng); i > 0; --i) RandomEdit(s, rng);
        // Now and then a full repaint lands in the middle of a session, on a terminal that still
        // shows old cells.
        if (rng() % 89 == 0) r.Invalidate();
        const std::string bytes = r.Flush(s);
        t.Feed(bytes);
        // Stops at the first mismatch, since each later Flush builds on what the terminal is
        // believed to show.
        ASSERT_EQ(t.Diff(s), "") << "seed " << seed << " batch " << batch << " deferred "
                                 << deferred << " sent " << ::testing::PrintToString(bytes);
        ASSERT_EQ(r.Flush(s), "");
      }
      // The edits scroll the Screen itself through ScrollUp, yet the terminal has to get there
      // without scrolling.
      EXPECT_EQ(t.ScrolledLines(), 0) << "seed " << seed;
      EXPECT_EQ(t.StrayControls(), 0) << "seed " << seed;
    }
  }
}

// The same screen through both encodings: the AVATAR terminal shows, cell
// for cell, what libvterm shows for the ANSI stream.
std::string CompareEncodings(const Screen& s, Renderer& ansi, VTermOracle& vt, Renderer& avatar,
                             AvatarTerminal& avt) {
  // Each renderer must stay paired with the same terminal from call to call, because Flush sends
  // only the difference from its own shadow.
  vt.Feed(ansi.Flush(s));
  avt.Feed(avatar.Flush(s));
  std::string diff = avt.Diff(s);
  if (!diff.empty()) return "avatar: " + diff;
  for (int y = 1; y <= kScreenRows; ++y) {
    for (int x = 1; x <= kScreenCols; ++x) {
      const Cell a = vt.CellAt(x, y), b = avt.CellAt(x, y);
      // A blank needs a blank on the other side and the same background bits: 0x17 and 0x10 differ
      // by 0x07, which the mask 0x70 drops, so they match. Other cells must agree in byte and
      // whole attribute.
      const bool same =
          IsBlankGlyph(b.ch) ? ((a.attr ^ b.attr) & 0x70) == 0 && IsBlankGlyph(a.ch) : a == b;
      if (!same)
        return "cell " + std::to_string(x) + "," + std::to_string(y) + ": ANSI shows " +
               std::to_string(a.ch) + "/" + std::to_string(a.attr) + ", AVATAR " +
               std::to_string(b.ch) + "/" + std::to_string(b.attr);
    }
  }
  return {};
}

// Pictures of colours, boxes, jumps and the last cell, typed over as the
// chat does.
TEST(RenderAvatarTest, PicturesAndTypingShowAsInAnAnsiTerminal) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Screen s;
    for (int y = 1; y <= kScreenRows; ++y) {
      s.GotoXY(1, y);
      // A row is finished once a run carries the cursor off it. Row 25 also ends with the cursor
      // on column 80, whose cell is filled separately after the loops.
      while (s.CursorY() == y && !(s.CursorX() == 80 && y == 25)) {
        if (pick(0, 5) == 0) s.SetAttr(static_cast<uint8_t>(pick(0, 255)));
        const uint8_t shades[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, ' ', 0xC4, 'o', 0x0F};
        s.RepeatChar(shades[pick(0, 8)], pick(1, 12));
      }
    }
    s.GotoXY(80, 25);
    s.Put(0xDB);
    Renderer ansi(Charset::kCp437), avatar(Charset::kCp437, false, Encoding::kAvatar);
    VTermOracle vt(Charset::kCp437);
    AvatarTerminal avt;
    // The first comparison covers a full paint; those in the loop below cover the small
    // differences of single keys.
    ASSERT_EQ(CompareEncodings(s, ansi, vt, avatar, avt), "") << "picture " << seed;
    s.GotoXY(5, 12);
    for (int i = 0; i < 200; ++i) {
      s.SetAttr(static_cast<uint8_t>(pick(0, 255)));
      s.Put(static_cast<uint8_t>(pick(0x20, 0xFE)));
      if (i % 7 == 0) s.GotoXY(pick(1, 80), pick(1, 25));
      ASSERT_EQ(CompareEncodings(s, ansi, vt, avatar, avt), "")
          << "picture " << seed << " key " << i;
    }
    EXPECT_EQ(vt.ScrolledLines() + avt.ScrolledLines(), 0);
  }
}

TEST(RenderAvatarTest, ShippedPicturesShowAsTheirAnsiDoesAndCostLess) {
  const auto pictures = testing_support::SamplePictures();
  for (const auto& [name, bytes] : pictures) {
    Screen s;
    ApplyAnsi(s, bytes);
    Renderer ansi(Charset::kCp437), avatar(Charset::kCp437, false, Encoding::kAvatar);
    VTermOracle vt(Charset::kCp437);
    AvatarTerminal avt;
    EXPECT_EQ(CompareEncodings(s, ansi, vt, avatar, avt), "") << name;
    EXPECT_EQ(vt.ScrolledLines() + avt.ScrolledLines(), 0) << name;
    // Uses new renderers, because the two above already hold the picture in their shadows and
    // would not send it again.
    EXPECT_LT(Renderer(Charset::kCp437, false, Encoding::kAvatar).Flush(s).size(),
              Renderer(Charset::kCp437).Flush(s).size())
        << name;
  }
  // Without pictures the loop checks nothing, so the test reports itself as skipped rather than
  // passed.
  if (pictures.empty()) GTEST_SKIP() << "no pictures in examples/";
}

}  // namespace
}  // namespace platform
