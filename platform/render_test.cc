#include "platform/render.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A BBS terminal is light grey on black after ESC[0m; any other terminal is
// told the colours.
constexpr const char* kRepaint = "\x1b[0m\x1b[2J\x1b[H";
constexpr const char* kRepaintNamed = "\x1b[0;37;40m\x1b[2J\x1b[H";

// A renderer that has drawn the blank screen once.
struct Fixture {
  explicit Fixture(Charset cs = Charset::kCp437, bool no_c1 = false) : r(cs, no_c1) {
    EXPECT_EQ(r.Flush(s), cs == Charset::kCp437 && !no_c1 ? kRepaint : kRepaintNamed);
  }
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

// A side draws the screen or a copy with cells of its own over it (the
// status line, a notice), turn about; rows the renderer passes over by
// their version must still be what the terminal shows.
TEST(RenderTest, CopiesWithCellsOfTheirOwnAndTheScreenTakeTurns) {
  Fixture f;
  f.s.Write("ab");
  EXPECT_EQ(f.Flush(), "ab");
  Screen view = f.s;
  view.SetCell(1, 5, {'N', 0x07});
  EXPECT_EQ(f.r.Flush(view), "\x1b[s\x1b[5HN\x1b[u");
  EXPECT_EQ(f.r.Flush(view), "");  // row 5 now known alike, by its version
  EXPECT_EQ(f.Flush(), "\x1b[5H \x1b[u");
  Screen other = f.s;
  other.SetCell(1, 5, {'M', 0x07});
  EXPECT_EQ(f.r.Flush(view), "\x1b[5HN\x1b[u");
  EXPECT_EQ(f.r.Flush(other), "\x1b[5HM\x1b[u");
  EXPECT_EQ(f.r.Flush(other), "");
  EXPECT_EQ(f.Flush(), "\x1b[5H \x1b[u");
  EXPECT_EQ(f.Flush(), "");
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
  // On a BBS terminal ESC[0m is the only way back from bright or blinking
  // and leaves light grey on black; other terminals take SGR 22 and 25.
  struct Case {
    uint8_t from, to;
    const char* bbs;
    const char* other;
  } cases[] = {
      {0x07, 0x04, "\x1b[31m", "\x1b[31m"},                // PC red is ANSI 31
      {0x07, 0x01, "\x1b[34m", "\x1b[34m"},                // PC blue is ANSI 34
      {0x07, 0x63, "\x1b[36;43m", "\x1b[36;43m"},          // cyan on brown
      {0x07, 0x0F, "\x1b[1m", "\x1b[1m"},                  // bright white: only the bold bit
      {0x0F, 0x07, "\x1b[0m", "\x1b[22m"},                 // bright off
      {0x0E, 0x1E, "\x1b[44m", "\x1b[44m"},                // background only
      {0x0E, 0x16, "\x1b[0;33;44m", "\x1b[22;44m"},        // bright off and a background
      {0x87, 0x07, "\x1b[0m", "\x1b[25m"},                 // blink off
      {0x8F, 0x70, "\x1b[0;30;47m", "\x1b[22;25;30;47m"},  // both off, black on light grey
      {0x07, 0xCA, "\x1b[1;5;32;41m", "\x1b[1;5;32;41m"},  // bright green blinking on red
  };
  struct Terminal {
    Charset cs;
    bool no_c1;
  } terminals[] = {{Charset::kCp437, false}, {Charset::kCp437, true}, {Charset::kUtf8, false}};
  for (const Terminal& t : terminals) {
    const bool bbs = t.cs == Charset::kCp437 && !t.no_c1;
    for (const Case& c : cases) {
      Fixture f(t.cs, t.no_c1);
      f.s.SetAttr(c.from);
      f.s.Put('a');
      f.Flush();
      f.s.SetAttr(c.to);
      f.s.Put('b');
      EXPECT_EQ(f.Flush(), std::string(bbs ? c.bbs : c.other) + "b")
          << std::hex << int(c.from) << "->" << int(c.to) << " bbs " << bbs;
    }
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

// A BBS caller's CP437 terminal needs 0x80-0x9F as they are (the umlauts);
// a console that is no BBS terminal takes them as C1 controls, 0x9B as CSI.
TEST(RenderTest, AConsoleWithoutC1GetsLookAlikesForTheBytes80To9F) {
  Screen s;
  for (int b = 0x80; b <= 0x9F; ++b) s.Put(static_cast<uint8_t>(b));
  Renderer caller(Charset::kCp437);
  EXPECT_NE(caller.Flush(s).find("\x80\x81\x82"), std::string::npos);
  Renderer console(Charset::kCp437, /*no_c1=*/true);
  const std::string out = console.Flush(s);
  for (char c : out)
    EXPECT_FALSE(static_cast<uint8_t>(c) >= 0x80 && static_cast<uint8_t>(c) <= 0x9F);
  EXPECT_NE(out.find("CueaaaaceeeiiiAAEaAooouuyOUcLYPf"), std::string::npos) << out;
}

TEST(RenderTest, LastCellIsWrittenWithoutAutoWrap) {
  Fixture f;
  f.s.GotoXY(80, 25);
  f.s.Put('#');
  EXPECT_EQ(f.Flush(), "\x1b[25;80H\x1b[?7l#\x1b[?7h\x1b[25;80H");
}

TEST(RenderTest, CursorTakesTheShortestWay) {
  struct Case {
    int from_x, from_y, to_x, to_y;
    const char* bytes;
  } cases[] = {
      {10, 5, 10, 5, ""},         {10, 5, 30, 5, "\x1b[20C"}, {10, 5, 11, 5, " "},
      {10, 5, 8, 5, "\b\b"},      {30, 5, 10, 5, "\x1b[20D"}, {30, 5, 1, 5, "\r"},
      {30, 5, 3, 5, "\r  "},      {10, 5, 10, 9, "\x1b[4B"},  {10, 5, 10, 4, "\x1b[A"},
      {10, 5, 12, 6, "\x1b[B  "}, {30, 5, 1, 6, "\x1b[6H"},   {10, 5, 40, 20, "\x1b[20;40H"},
      {10, 5, 1, 1, "\x1b[H"},    {10, 5, 1, 20, "\x1b[20H"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.s.GotoXY(c.from_x, c.from_y);
    f.Flush();
    f.s.GotoXY(c.to_x, c.to_y);
    EXPECT_EQ(f.Flush(), c.bytes) << c.from_x << "," << c.from_y << " -> " << c.to_x << ","
                                  << c.to_y;
  }
}

TEST(RenderTest, RewritingAFewCellsBeatsAMove) {
  Fixture f;
  f.s.Write("abcdef");
  f.s.GotoXY(1, 1);
  f.Flush();
  f.s.GotoXY(3, 1);
  EXPECT_EQ(f.Flush(), "ab");
  f.s.GotoXY(1, 1);
  f.Flush();
  f.s.GotoXY(6, 1);
  EXPECT_EQ(f.Flush(), "\x1b[5C");
}

// The chat's pattern: the other party's key is drawn far from the cursor,
// which then returns to the writing position.
TEST(RenderTest, AKeyElsewhereIsATripThereAndBack) {
  for (Charset cs : {Charset::kCp437, Charset::kUtf8}) {
    const std::string save = cs == Charset::kCp437 ? "\x1b[s"
                                                   : "\x1b"
                                                     "7";
    const std::string restore = cs == Charset::kCp437 ? "\x1b[u"
                                                      : "\x1b"
                                                        "8";
    Fixture f(cs);
    f.s.SetAttr(0x03);
    f.s.GotoXY(20, 3);
    f.Flush();
    auto other_key = [&f](int x, char c) {
      f.s.GotoXY(x, 18);
      f.s.Put(static_cast<uint8_t>(c));
      f.s.GotoXY(20, 3);
      return f.Flush();
    };
    EXPECT_EQ(other_key(5, 'a'), "\x1b[36m" + save + "\x1b[18;5Ha" + restore);
    EXPECT_EQ(other_key(6, 'b'), "\x1b[18;6Hb" + restore);  // still saved
    // A new writing position is saved anew.
    f.s.Put('x');
    EXPECT_EQ(f.Flush(), "x");
    f.s.GotoXY(7, 18);
    f.s.Put('c');
    f.s.GotoXY(21, 3);
    EXPECT_EQ(f.Flush(), save + "\x1b[18;7Hc" + restore);
  }
}

TEST(RenderTest, ASavedCursorTakenByOthersIsSavedAgain) {
  Fixture f(Charset::kUtf8);
  f.s.GotoXY(20, 3);
  f.s.SetAttr(0x03);
  f.s.Put('a');
  f.s.GotoXY(20, 3);
  f.Flush();
  f.s.GotoXY(5, 18);
  f.s.Put('b');
  f.s.GotoXY(20, 3);
  EXPECT_EQ(f.Flush(),
            "\x1b"
            "7\x1b[18;5Hb\x1b"
            "8");
  f.r.ForgetSavedCursor();  // e.g. a status line drawn between ESC 7 and ESC 8
  f.s.GotoXY(6, 18);
  f.s.Put('c');
  f.s.GotoXY(20, 3);
  EXPECT_EQ(f.Flush(),
            "\x1b"
            "7\x1b[18;6Hc\x1b"
            "8");
}

TEST(RenderTest, RestoresOnlyUnderTheSavedAttributes) {
  Fixture f;
  f.s.SetAttr(0x03);
  f.s.GotoXY(20, 3);
  f.Flush();
  f.s.GotoXY(5, 18);
  f.s.Put('a');
  f.s.GotoXY(20, 3);
  f.Flush();  // saved at 20,3 under cyan
  f.s.GotoXY(6, 18);
  f.s.SetAttr(0x04);
  f.s.Put('b');
  f.s.SetAttr(0x03);
  f.s.GotoXY(20, 3);
  // ANSI.SYS would keep red after a restore, a DEC terminal cyan: neither
  // is relied on. The cursor is saved again, in red.
  EXPECT_EQ(f.Flush(), "\x1b[31m\x1b[s\x1b[18;6Hb\x1b[u");
}

// Keys of the other party in the colours of their class: a glyph in passing
// colours goes back in the saved ones; colours the other party goes on in
// get the cursor saved in them. On UTF-8 a save is cheap enough to make at
// every change.
TEST(RenderTest, TheSavedCursorFollowsTheColoursTheOtherPartyTypesIn) {
  struct Key {
    char c;
    uint8_t attr;
    std::string cp437, utf8;
  } keys[] = {
      {'a', 0x03, "\x1b[36m\x1b[s\x1b[18;5Ha\x1b[u",
       "\x1b[36m\x1b"
       "7\x1b[18;5Ha\x1b"
       "8"},
      {'B', 0x04, "\x1b[18;6H\x1b[31mB\x1b[36m\x1b[u",
       "\x1b[31m\x1b"
       "7\x1b[18;6HB\x1b"
       "8"},
      {'c', 0x03, "\x1b[18;7Hc\x1b[u",
       "\x1b[36m\x1b"
       "7\x1b[18;7Hc\x1b"
       "8"},
      {'1', 0x04, "\x1b[18;8H\x1b[31m1\x1b[36m\x1b[u",
       "\x1b[31m\x1b"
       "7\x1b[18;8H1\x1b"
       "8"},
      {'2', 0x04, "\x1b[31m\x1b[s\x1b[18;9H2\x1b[u",
       "\x1b[18;9H2\x1b"
       "8"},
      {'3', 0x04, "\x1b[18;10H3\x1b[u",
       "\x1b[18;10H3\x1b"
       "8"},
  };
  for (Charset cs : {Charset::kCp437, Charset::kUtf8}) {
    SCOPED_TRACE(cs == Charset::kCp437 ? "CP437" : "UTF-8");
    // The way back would be ESC[5;2H: as long as a save and a restore.
    Fixture f(cs);
    f.s.SetAttr(0x03);
    f.s.GotoXY(2, 5);
    f.Flush();
    int x = 5;
    for (const Key& k : keys) {
      f.s.SetAttr(k.attr);
      f.s.GotoXY(x++, 18);
      f.s.Put(static_cast<uint8_t>(k.c));
      f.s.SetAttr(0x03);
      f.s.GotoXY(2, 5);
      EXPECT_EQ(f.Flush(), cs == Charset::kCp437 ? k.cp437 : k.utf8) << "key " << k.c;
    }
  }
}

TEST(RenderTest, ClearingTheScreenIsOneSequence) {
  Fixture f;
  for (int y = 1; y <= 25; y += 2) {
    f.s.GotoXY(1, y);
    f.s.Write("some text on the screen");
  }
  f.Flush();
  f.s.SetAttr(0x1F);
  f.s.Clear();
  EXPECT_EQ(f.Flush(), "\x1b[44m\x1b[2J\x1b[H");
  f.s.Write("ab");
  f.s.GotoXY(10, 1);
  f.s.ClearToEndOfLine();
  EXPECT_EQ(f.Flush(), "\x1b[1mab\x1b[7C");
}

// Whoever draws beside the renderer (the status line below the door's
// screen) learns from it that a flush cleared the terminal, in either
// encoding: ESC[2J on ANSI, ^L on AVATAR.
TEST(RenderTest, AFlushSaysWhetherItClearedTheTerminal) {
  enum class Step { kNothing, kOneKey, kClear, kInvalidate, kBlankRow };
  const struct {
    Step step;
    bool cleared;
  } steps[] = {
      {Step::kNothing, false},  // the first flush's repaint was before these steps
      {Step::kOneKey, false},    {Step::kClear, true},     {Step::kNothing, false},
      {Step::kOneKey, false},    {Step::kBlankRow, false},  // a row's blanks are no clear
      {Step::kInvalidate, true}, {Step::kOneKey, false},
  };
  for (Encoding encoding : {Encoding::kAnsi, Encoding::kAvatar}) {
    const char* clear = encoding == Encoding::kAnsi ? "\x1b[2J" : "\x0c";
    Screen s;
    Renderer r(Charset::kCp437, false, encoding);
    r.Flush(s);
    EXPECT_TRUE(r.cleared()) << "the first repaint";
    for (int y = 1; y <= 25; ++y) {
      s.GotoXY(1, y);
      s.Write("a screen full of text, so that a clear is worth its bytes");
    }
    r.Flush(s);
    int n = 0;
    for (const auto& step : steps) {
      switch (step.step) {
        case Step::kNothing:
          break;
        case Step::kOneKey:
          s.Put('k');
          break;
        case Step::kClear:
          s.Clear();
          break;
        case Step::kInvalidate:
          r.Invalidate();
          break;
        case Step::kBlankRow:
          s.GotoXY(1, 3);
          s.ClearToEndOfLine();
          break;
      }
      const std::string bytes = r.Flush(s);
      EXPECT_EQ(r.cleared(), step.cleared) << "step " << n;
      EXPECT_EQ(bytes.find(clear) != std::string::npos, step.cleared) << "step " << n;
      ++n;
    }
  }
}

TEST(RenderTest, RepaintAfterInvalidateStartsFromAKnownState) {
  Fixture f;
  f.s.SetAttr(0x4E);
  f.s.GotoXY(3, 2);
  f.s.Write("Hi");
  f.s.SetAttr(0x07);
  f.s.GotoXY(1, 25);
  EXPECT_EQ(f.Flush(), "\x1b[B  \x1b[1;33;41mHi\x1b[25H");
  f.r.Invalidate();
  EXPECT_EQ(f.Flush(), std::string(kRepaint) + "\x1b[B  \x1b[1;33;41mHi\x1b[25H");
}

TEST(RenderTest, AfterColumn80OnlyAnAbsoluteMoveIsTrusted) {
  Fixture f;
  f.s.GotoXY(78, 4);
  f.s.Write("abc");  // ends in column 80: terminals disagree where the cursor is
  f.s.GotoXY(78, 4);
  EXPECT_EQ(f.Flush(), "\x1b[4;78Habc\x1b[4;78H");
  f.s.GotoXY(80, 4);
  f.s.Put('d');
  f.s.Put('e');  // the pending wrap: the next row, reached absolutely
  EXPECT_EQ(f.Flush(), "abd\x1b[5He");
}

}  // namespace
}  // namespace platform
