// The renderer's bytes fed into a real terminal emulator must make it show
// exactly what the Screen holds, whatever was done to the Screen.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/ansi.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "testing/sample_pictures.h"
#include "testing/vterm_oracle.h"

namespace platform {
namespace {

using testing_support::VTermOracle;

uint8_t RandomByte(std::mt19937& rng) {
  const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
  if (kind < 5) return static_cast<uint8_t>(std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
  if (kind < 7) return static_cast<uint8_t>(std::uniform_int_distribution<int>(0x80, 0xFF)(rng));
  if (kind < 8) return static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 0x1F)(rng));
  const uint8_t special[] = {0x1B, 0x7F, 0xFF, 0x00, ' ', 0x0D, 0x0A, 0x08, 0x9B};
  return special[std::uniform_int_distribution<int>(0, 8)(rng)];
}

struct Edits {
  std::mt19937 rng;
  int other_x = 1, other_y = 14;  // where the other party writes
};

void RandomEdit(Screen& s, Edits& e) {
  std::mt19937& rng = e.rng;
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  switch (pick(0, 23)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      s.Put(RandomByte(rng));
      break;
    case 5:
    case 6:
      for (int n = pick(1, 30); n > 0; --n) s.Put(RandomByte(rng));
      break;
    case 7:
    case 8:
      s.GotoXY(pick(0, 81), pick(0, 26));
      break;
    case 9:
      s.GotoXY(pick(0, 1) ? 80 : pick(78, 80), pick(0, 1) ? 25 : pick(23, 25));
      break;
    case 10:
    case 11:
      s.SetAttr(static_cast<uint8_t>(pick(0, 255)));
      break;
    case 12:
      s.SetForeground(pick(0, 15));
      break;
    case 13:
      s.SetBackground(pick(0, 7));
      break;
    case 14:
      if (pick(0, 9) == 0) s.Clear();
      break;
    case 15:
      s.ClearToEndOfLine();
      break;
    case 16:
      if (pick(0, 4) == 0) s.ScrollUp();
      break;
    case 17:
      pick(0, 1) ? s.NewLine() : pick(0, 1) ? s.CarriageReturn() : s.LineFeed();
      break;
    case 18:
      s.RepeatChar(RandomByte(rng), pick(0, 100));
      break;
    case 19:
      s.SetCell(pick(1, 80), pick(1, 25),
                Cell{RandomByte(rng), static_cast<uint8_t>(pick(0, 255))});
      break;
    default: {
      // A key of the other party: drawn at its position, then the cursor
      // goes back to this party's writing position.
      const int x = s.CursorX(), y = s.CursorY();
      const uint8_t attr = s.Attr();
      if (pick(0, 3) == 0) s.SetAttr(static_cast<uint8_t>(pick(0, 255)));
      s.GotoXY(e.other_x, e.other_y);
      s.Put(RandomByte(rng));
      e.other_x = s.CursorX() % 80 + 1;
      e.other_y = s.CursorY();
      if (pick(0, 20) == 0) e.other_y = pick(1, 25);
      s.SetAttr(attr);
      s.GotoXY(x, y);
      break;
    }
  }
}

struct Terminal {
  const char* name;
  Charset charset;
  int cols, rows;
  bool no_c1 = false;     // a console that takes 0x80-0x9F as C1 controls
  bool on_white = false;  // the terminal's own default colours are black on white
};

struct TerminalOracle : VTermOracle {
  explicit TerminalOracle(const Terminal& t) : VTermOracle(t.charset, t.cols, t.rows) {
    if (t.on_white) UseBlackOnWhiteDefaults();
  }
};

// The screen as that terminal is to show it: a console without C1 gets
// look-alikes for the bytes 0x80-0x9F.
Screen Shown(const Terminal& t, const Screen& screen) {
  if (!t.no_c1) return screen;
  Screen view = screen;
  for (int y = 1; y <= kScreenRows; ++y) {
    for (int x = 1; x <= kScreenCols; ++x) {
      Cell c = view.At(x, y);
      if (c.ch >= 0x80 && c.ch <= 0x9F) c.ch = Cp437NoC1Byte(c.ch);
      view.SetCell(x, y, c);
    }
  }
  return view;
}

void PrintTo(const Terminal& t, std::ostream* os) { *os << t.name; }

class RenderOracleTest : public ::testing::TestWithParam<Terminal> {};

TEST_P(RenderOracleTest, RandomEditsAlwaysShowTheScreen) {
  const Terminal t = GetParam();
  for (unsigned seed = 1; seed <= 12; ++seed) {
    Edits e{std::mt19937(seed)};
    Screen s;
    Renderer r(t.charset, t.no_c1);
    TerminalOracle o(t);
    for (int batch = 0; batch < 250; ++batch) {
      const int edits = std::uniform_int_distribution<int>(1, batch % 10 == 0 ? 60 : 6)(e.rng);
      for (int i = 0; i < edits; ++i) RandomEdit(s, e);
      if (e.rng() % 97 == 0) r.Invalidate();
      const std::string bytes = r.Flush(s);
      o.Feed(bytes);
      const std::string diff = o.Diff(Shown(t, s));
      ASSERT_EQ(diff, "") << "seed " << seed << " batch " << batch << " sent "
                          << ::testing::PrintToString(bytes);
      ASSERT_EQ(r.Flush(s), "") << "seed " << seed << " batch " << batch;
    }
    EXPECT_EQ(o.ScrolledLines(), 0) << "seed " << seed;
  }
}

// Pictures drawn the way BBS art is: colours, boxes, cursor jumps, the last
// cell, blanks on coloured ground.
std::string GeneratedPicture(unsigned seed, bool control_glyphs = true) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::string p = "\x1b[0m\x1b[2J";
  for (int y = 1; y <= 25; ++y) {
    p += "\x1b[" + std::to_string(y) + ";1H";
    for (int x = 1; x <= 80;) {
      if (pick(0, 7) == 0) {
        p += "\x1b[" + std::string(pick(0, 1) ? "0;" : "") + (pick(0, 1) ? "1;" : "") +
             (pick(0, 5) == 0 ? "5;" : "") + std::to_string(30 + pick(0, 7)) + ";" +
             std::to_string(40 + pick(0, 7)) + "m";
      }
      if (pick(0, 15) == 0) {
        const int n = pick(1, 6);
        p += "\x1b[" + std::to_string(n) + "C";
        x += n;
        continue;
      }
      const char shades[] = "\xB0\xB1\xB2\xDB\xDC\xDF\xC4\xCD\xB3\xBA  .oO\x03\x0F";
      const int kinds = static_cast<int>(sizeof shades) - (control_glyphs ? 2 : 4);
      p += shades[pick(0, kinds)];
      ++x;
      if (x == 81 && y == 25) break;  // the last cell, and no scroll after it
    }
  }
  p += "\x1b[12;30H\x1b[1;37;41m KONVERSO \x1b[0m";
  p += "\x1a"
       "SAUCE00 never shown";
  return p;
}

TEST_P(RenderOracleTest, AnsiPicturesRenderExactly) {
  const Terminal t = GetParam();
  for (unsigned seed = 1; seed <= 6; ++seed) {
    Screen s;
    ApplyAnsi(s, GeneratedPicture(seed));
    Renderer r(t.charset, t.no_c1);
    TerminalOracle o(t);
    o.Feed(r.Flush(s));
    ASSERT_EQ(o.Diff(Shown(t, s)), "") << "picture " << seed;
    // Typing over it, as the chat does, keeps it exact.
    s.GotoXY(10, 12);
    s.SetAttr(0x1F);
    s.Write("Hallo Welt \x84\x94\x81");
    o.Feed(r.Flush(s));
    ASSERT_EQ(o.Diff(Shown(t, s)), "") << "picture " << seed;
    EXPECT_EQ(o.ScrolledLines(), 0);
  }
}

// The pictures that come with the door.
TEST_P(RenderOracleTest, ShippedPicturesRenderExactly) {
  const Terminal t = GetParam();
  const auto pictures = testing_support::SamplePictures();
  for (const auto& [name, bytes] : pictures) {
    Screen s;
    ApplyAnsi(s, bytes);
    Renderer r(t.charset, t.no_c1);
    TerminalOracle o(t);
    o.Feed(r.Flush(s));
    EXPECT_EQ(o.Diff(Shown(t, s)), "") << name;
    EXPECT_EQ(o.ScrolledLines(), 0) << name;
  }
  if (pictures.empty()) GTEST_SKIP() << "no pictures in examples/";
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, RenderOracleTest,
    ::testing::Values(Terminal{"Utf8", Charset::kUtf8, 80, 25},
                      Terminal{"Cp437", Charset::kCp437, 80, 25},
                      Terminal{"Utf8Wide", Charset::kUtf8, 100, 30},
                      Terminal{"Cp437Wide", Charset::kCp437, 132, 26},
                      // Sysop's consoles in a stock xterm.
                      Terminal{"Utf8OnWhite", Charset::kUtf8, 80, 25, false, true},
                      Terminal{"Cp437NoC1OnWhite", Charset::kCp437, 80, 27, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The interpreter against a real terminal, on what both define alike: a
// picture of colours, boxes, positioning and CR LF.
TEST(AnsiOracleTest, InterpreterAgreesWithATerminal) {
  for (unsigned seed = 1; seed <= 6; ++seed) {
    // Raw control bytes would act on the terminal, not be drawn.
    std::string picture = GeneratedPicture(seed, false);
    picture.resize(picture.find('\x1a'));
    Screen s;
    ApplyAnsi(s, picture);
    VTermOracle o(Charset::kCp437);
    o.Feed(picture);
    ASSERT_EQ(o.Diff(s), "") << "picture " << seed;
  }
}

}  // namespace
}  // namespace platform
