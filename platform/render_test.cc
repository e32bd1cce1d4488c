#include "platform/render.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

constexpr const char* kRepaint = "\x1b[0m\x1b[2J\x1b[H";

// A renderer that has drawn the blank screen once.
struct Fixture {
  explicit Fixture(Charset cs = Charset::kCp437) : r(cs) { EXPECT_EQ(r.Flush(s), kRepaint); }
  std::string Flush() { return r.Flush(s); }
  Screen s;
  Renderer r;
};

TEST(RenderTest, NothingToSendWhenTheTerminalIsCurrent) {
  Fixture f;
  EXPECT_EQ(f.Flush(), "");
  f.s.Put('a');
  EXPECT_EQ(f.Flush(), "a");
  EXPECT_EQ(f.Flush(), "");
  f.r.Invalidate();
  EXPECT_EQ(f.Flush(), std::string(kRepaint) + "a");
}

TEST(RenderTest, TypingInOneColourSendsOnlyTheCharacters) {
  Fixture f;
  f.s.SetAttr(MakeAttr(14, 1));
  f.s.Put('H');
  EXPECT_EQ(f.Flush(), "\x1b[1;33;44mH");
  for (char c : std::string("allo")) {
    f.s.Put(c);
    EXPECT_EQ(f.Flush(), std::string(1, c));
  }
}

TEST(RenderTest, SgrSendsOnlyWhatChanges) {
  struct Case {
    uint8_t from, to;
    const char* sgr;
  } cases[] = {
      {0x07, 0x04, "\x1b[31m"},         // PC red is ANSI 31
      {0x07, 0x01, "\x1b[34m"},         // PC blue is ANSI 34
      {0x07, 0x63, "\x1b[36;43m"},      // cyan on brown
      {0x07, 0x0F, "\x1b[1m"},          // bright white: only the bold bit
      {0x0F, 0x07, "\x1b[0m"},          // bright off needs a reset
      {0x0E, 0x1E, "\x1b[44m"},         // background only
      {0x0E, 0x16, "\x1b[0;33;44m"},    // bright off, colours resent after the reset
      {0x87, 0x07, "\x1b[0m"},          // blink off
      {0x07, 0xCA, "\x1b[1;5;32;41m"},  // bright green blinking on red
  };
  for (const Case& c : cases) {
    Fixture f;
    f.s.SetAttr(c.from);
    f.s.Put('a');
    f.Flush();
    f.s.SetAttr(c.to);
    f.s.Put('b');
    EXPECT_EQ(f.Flush(), std::string(c.sgr) + "b") << std::hex << int(c.from) << "->" << int(c.to);
  }
}

TEST(RenderTest, ABlankNeedsOnlyItsBackground) {
  Fixture f;
  f.s.SetAttr(0x0C);
  f.s.Write("x ");
  // The blank already shows; rewriting it is the cheapest way to move on.
  EXPECT_EQ(f.Flush(), "\x1b[1;31mx ");
  f.s.SetAttr(0x1A);
  f.s.Put(' ');
  EXPECT_EQ(f.Flush(), "\x1b[44m ");  // bright green is not sent for a blank
  f.s.SetAttr(0x1A);
  f.s.Put('y');
  EXPECT_EQ(f.Flush(), "\x1b[32my");
}

TEST(RenderTest, ControlBytesNeverReachTheTerminalRaw) {
  for (Charset cs : {Charset::kCp437, Charset::kUtf8}) {
    Fixture f(cs);
    for (int b = 0; b < 0x20; ++b) f.s.Put(static_cast<uint8_t>(b));
    f.s.Put(0x7F);
    f.s.Put(0xFF);
    const std::string out = f.Flush();
    for (char c : out) {
      const auto b = static_cast<uint8_t>(c);
      if (b == 0x1B) continue;  // only as the start of the renderer's own sequences
      EXPECT_TRUE(b >= 0x20 && b != 0x7F && b != 0xFF) << int(b);
    }
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no escape needed for glyphs";
  }
  Fixture u(Charset::kUtf8);
  u.s.Write("\x01\x1b\x7f");
  EXPECT_EQ(u.Flush(), "\xE2\x98\xBA\xE2\x86\x90\xE2\x8C\x82");
  Fixture c(Charset::kCp437);
  c.s.Write(std::string_view("\x1b\xB3\xFF\x00", 4));
  EXPECT_EQ(c.Flush(), "<\xB3  ");
}

TEST(RenderTest, LastCellIsWrittenWithoutAutoWrap) {
  Fixture f;
  f.s.GotoXY(80, 25);
  f.s.Put('#');
  EXPECT_EQ(f.Flush(), "\x1b[25;80H\x1b[?7l#\x1b[?7h\x1b[25;80H");
}

}  // namespace
}  // namespace platform
