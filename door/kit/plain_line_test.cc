/*
 * Compares the exact bytes PlainLine gives for scripted chats, then checks its promises on random
 * ones. Say plays a list of steps into a fresh PlainLine and joins what comes back, so a case is
 * just steps and the wanted string. The random test instead keeps a small model of a terminal row
 * and follows the output byte by byte. Replacements use the same steps, with Step::cells set.
 */
#include "door/kit/plain_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace kit {
namespace {

struct Step {
  int speaker;  // 0: a line of its own
  std::string keys;
  int cells = -1;  // 0 or more: the chat shows `keys` instead of that many typed cells
};

// Speakers 1 and 2 have names; any other id but 0 writes without one, as a field does. Speaker 0
// is looked at first, so its cells value does not matter.
std::string Say(const std::vector<Step>& steps, platform::Charset cs = platform::Charset::kCp437) {
  PlainLine line(cs);
  std::string out;
  for (const Step& s : steps) {
    if (s.speaker == 0) {
      out += line.Line(s.keys);
      continue;
    }
    const char* name = s.speaker == 1 ? "Sysop" : s.speaker == 2 ? "Erika" : "";
    if (s.cells >= 0) {
      out += line.Replace(s.speaker, name, s.cells, s.keys);
      continue;
    }
    for (const char k : s.keys) out += line.Key(s.speaker, name, static_cast<uint8_t>(k));
  }
  return out;
}

// Wanted strings are raw output, so one erased cell reads "\b \b". In the case of the other
// speaker's text, the second Backspace of speaker 2 gives nothing because typed_ is empty, and the
// later one gives nothing because speaker 1's line is open. The literal after \xFF is split, or
// the b would be read as part of the hex number.
TEST(PlainLine, TheChatAsLines) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string want;
  } cases[] = {
      {"a speaker's first key names the speaker", {{1, "Hi"}}, "Sysop: Hi"},
      {"a new speaker starts a new line",
       {{1, "Hi"}, {2, "Hallo"}, {1, "!"}},
       "Sysop: Hi\r\nErika: Hallo\r\nSysop: !"},
      {"Enter ends the line; the same speaker goes on without the name",
       {{2, "a\rb"}},
       "Erika: a\r\nb"},
      {"an Enter on no line is an empty line", {{2, "a\r\r"}}, "Erika: a\r\n\r\n"},
      {"the other side's Enter leaves the line open",
       {{2, "ab"}, {1, "\r"}, {2, "c"}},
       "Erika: abc"},
      {"Backspace takes back what was typed", {{2, "ab\b\bc"}}, "Erika: ab\b \b\b \bc"},
      {"never the name or the other speaker's text",
       {{2, "a\b\b"}, {1, "x"}, {2, "\b"}, {1, "\b\b"}},
       "Erika: a\b \b\r\nSysop: x\b \b"},
      {"controls and Esc never reach the line",
       {{2, std::string("a\x1b[2J\x07\x01\x7F", 7)}},
       "Erika: a[2J"},
      {"the caller's blank is a space",
       {{2,
         "a\xFF"
         "b"}},
       "Erika: a b"},
      {"a message is a line of its own and the next key names its speaker again",
       {{2, "ab"}, {0, "One minute left"}, {2, "c"}},
       "Erika: ab\r\nOne minute left\r\nErika: c"},
      {"a field has no name", {{-1, "Grund\r"}, {2, "x"}}, "Grund\r\nErika: x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Say(c.steps), c.want) << c.what;
}

TEST(PlainLine, ALongLineBreaksBeforeColumn80AndBackspaceStopsThere) {
  // The name takes 7 cells, so 72 of the 80 letters fill the line to 79 and 8 go on the next. At
  // 72 cells the word is over half a line, so it is broken and not moved.
  const std::string out = Say({{2, std::string(80, 'x') + "\b\b"}});
  const std::string first = "Erika: " + std::string(72, 'x');
  EXPECT_EQ(out, first + "\r\n" + std::string(8, 'x') + "\b \b\b \b");
}

// The bytes that erase this many cells.
std::string Back(int cells) {
  std::string out;
  for (int i = 0; i < cells; ++i) out += "\b \b";
  return out;
}

// A word the chat replaces (Step::cells) is taken back on the line and the
// replacement written as if typed; the key that ended the word follows.
TEST(PlainLine, AReplacedWordReadsAsTheChatShowsIt) {
  // 7 cells of name, 66 letters and a blank make 74. Of "abcdefg" five letters still fit; the f
  // finds the line full, so "abcde" is erased and written again below. The case cuts off the first
  // 7 characters because Say brings the name itself.
  const std::string line_of_y = "Erika: " + std::string(66, 'y') + " ";  // to column 74
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string want;
  } cases[] = {
      {"at the start of the line, longer than the word",
       {{2, "gn"}, {2, "Gute Nacht", 2}, {2, " "}},
       "Erika: gn" + Back(2) + "Gute Nacht "},
      {"mid-line",
       {{2, "ok gn"}, {2, "Gute Nacht", 2}, {2, ","}},
       "Erika: ok gn" + Back(2) + "Gute Nacht,"},
      {"shorter than the word",
       {{1, "Moin @NAME"}, {1, "Erika", 5}, {1, "!"}},
       "Sysop: Moin @NAME" + Back(5) + "Erika!"},
      {"to nothing, the blank before it too",
       {{1, "ok @X"}, {1, "", 3}, {1, " "}},
       "Sysop: ok @X" + Back(3) + " "},
      {"never the name", {{2, "a"}, {2, "", 2}, {2, "b"}}, "Erika: a" + Back(1) + "b"},
      {"after the other side spoke: the next line has it",
       {{2, "gn"}, {1, "x"}, {2, "Gute Nacht", 2}, {2, " "}},
       "Erika: gn\r\nSysop: x\r\nErika: Gute Nacht "},
      {"a word that reached the line's end moved to the next whole",
       {{2, line_of_y.substr(7) + "abcdefg"}, {2, "Gute Nacht", 7}},
       line_of_y + "abcde" + Back(5) + "\r\nabcdefg" + Back(7) + "Gute Nacht"},
      {"a replacement that reaches the line's end moves its last word",
       {{2, std::string(65, 'y') + " gn"}, {2, "Gute Nacht", 2}},
       "Erika: " + std::string(65, 'y') + " gn" + Back(2) + "Gute N" + Back(1) + "\r\nNacht"},
      {"a word of most of a line broke: only its part on this line goes",
       {{2, std::string(74, 'x')}, {2, "kurz", 74}},
       "Erika: " + std::string(72, 'x') + "\r\nxx" + Back(2) + "kurz"},
  };
  // The last two cases in numbers: after 7 + 65 + 3 = 75 cells "gn" is taken back to 73, "Gute N"
  // fills the line to 79, and the a moves the N down with it. Of the 74 letters x, 72 stay on the
  // first line, so a request for 74 cells erases just the 2 on the open one.
  for (const Case& c : cases) EXPECT_EQ(Say(c.steps), c.want) << c.what;
}

// Keys, Backspaces, Enters and replacements of both sides at random, as a
// plain terminal shows them: only glyphs, CR, LF and BS on the line; no
// line reaches column 80; Backspace never steps off the line or into the
// speaker's name.
TEST(PlainLine, AnyChatKeepsToTheLine) {
  const std::string keys = std::string("ab \b\r\x1b\xFF\x84", 8);
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    // A fixed seed makes a failure repeatable, and the trace above tells which seed it was.
    std::mt19937 rng(seed);
    PlainLine line(platform::Charset::kCp437);
    std::string row;  // the terminal's current row
    size_t col = 0;
    for (int step = 0; step < 3000; ++step) {
      const int speaker = 1 + static_cast<int>(rng() % 2);
      const char* name = speaker == 1 ? "Sysop" : "Erika";
      std::string out;
      if (rng() % 8 == 0) {
        std::string shown;
        // The replacement may hold BS, CR and Esc too; Put has to draw them as glyphs and not pass
        // them on.
        for (unsigned n = rng() % 16; n > 0; --n) shown += keys[rng() % keys.size()];
        out = line.Replace(speaker, name, static_cast<int>(rng() % 12), shown);
      } else {
        out = line.Key(speaker, name, static_cast<uint8_t>(keys[rng() % keys.size()]));
      }
      for (const char ch : out) {
        const auto b = static_cast<uint8_t>(ch);
        if (ch == '\r') {
          col = 0;
        } else if (ch == '\n') {
          row.clear();
        } else if (ch == '\b') {
          ASSERT_GT(col, 0u) << "step " << step;
          // A line the same speaker goes on with has no name, and there the cursor may go back to
          // column 0. Both names take 7 cells with colon and blank, so on a named line a step back
          // from column 7 would enter the name.
          const bool named = row.starts_with("Sysop: ") || row.starts_with("Erika: ");
          ASSERT_FALSE(named && col <= 7) << "step " << step << ": " << row;
          --col;
        } else {
          ASSERT_GE(b, 0x20) << "step " << step;
          ASSERT_NE(b, 0x7F) << "step " << step;
          // A Backspace moves the cursor and leaves the row's text, as on a terminal; the row
          // grows only when the cursor is at its end.
          if (col >= row.size()) row.resize(col + 1, ' ');
          row[col++] = ch;
          ASSERT_LE(col, 79u) << "step " << step << ": " << row;
        }
      }
    }
  }
}

TEST(PlainLine, GlyphsInTheCallersCharset) {
  // A control byte in a message is its look-alike, never the control.
  EXPECT_EQ(Say({{2, "\x84"}, {0, "\x10"}}, platform::Charset::kCp437), "Erika: \x84\r\n>\r\n");
  // The same two bytes as UTF-8: the letter takes two bytes and the look-alike of 0x10 three, each
  // still one cell.
  EXPECT_EQ(Say({{2, "\x84"}, {0, "\x10"}}, platform::Charset::kUtf8),
            "Erika: \xC3\xA4\r\n\xE2\x96\xBA\r\n");
}

// "ab" is the shortest text that counts as a word, while single digits do not. The \x81 inside a
// word is a letter and must survive.
TEST(PlainLine, TheTextOfAScreenRow) {
  struct Case {
    std::string row, want;
  } cases[] = {
      {"   Worum geht es? Bitte gib den Grund f\x81r Deinen Ruf ein:   ",
       "Worum geht es? Bitte gib den Grund f\x81r Deinen Ruf ein:"},
      {"\xBA  \xDB\xDB\xDB \xB1\xB1  \xBA", ""},
      {"\xB3 ab \xB3", "ab"},
      {"  1  2  ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainLine::TextOfRow(c.row), c.want) << c.row;
}

}  // namespace
}  // namespace kit
