// Word replacement: the pairs file, the built-in words, what a finished
// word turns into on the screen, and the sysop's Alt-M screen.
#include "door/chat/replacement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "door/chat/chat_test_rig.h"
#include "platform/dosfs.h"
#include "platform/program_end.h"
#include "testing/vterm_oracle.h"

namespace door {
namespace {

using testing_support::Blanks;
using testing_support::ChatRig;
using testing_support::kBackground;
using testing_support::kUserColors;
using testing_support::TwoWindows;

using platform::MakeAttr;

const std::string kForty = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";

std::string DosLines(std::initializer_list<std::string> lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

void WriteMakros(ChatRig& rig, const std::string& text) {
  testing_support::WriteFileBytes(rig.home.Path("MAKROS.CFG"), text);
}

std::vector<std::pair<std::string, std::string>> Entries(const DoorState& state) {
  std::vector<std::pair<std::string, std::string>> out;
  for (int i = 1; i <= state.ReplacementCount; ++i) {
    out.emplace_back(state.ReplacementTable[i].Word, state.ReplacementTable[i].Replacement);
  }
  return out;
}

TEST(LoadReplacements, LineRules) {
  ChatRig rig;
  WriteMakros(rig, DosLines({";greetings", "hru", "how are you",  // comment, then a pair
                             "hru2", ";not a comment",            // a comment line as text
                             "", "empty word",                    // an empty word line
                             "wordlongerthanten", "x",            // word cut to 10
                             "forty", kForty,                     // no room for the space
                             "thirtynine", kForty.substr(0, 39),  // the space fills it
                             "last"}));                           // no replacement line
  LoadReplacements(rig.state);
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Entries(rig.state), (std::vector<P>{{"hru", "how are you "},
                                                {"hru2", ";not a comment "},
                                                {"", "empty word "},
                                                {"wordlonger", "x "},
                                                {"forty", kForty},
                                                {"thirtynine", kForty.substr(0, 39) + " "},
                                                {"last", " "}}));
}

TEST(LoadReplacements, KeepsRoomForTheBuiltinWords) {
  ChatRig rig;
  std::string file;
  for (int i = 1; i <= 500; ++i) file += "w" + std::to_string(i) + "\r\nr\r\n";
  WriteMakros(rig, file);
  LoadReplacements(rig.state);
  EXPECT_EQ(rig.state.ReplacementCount, 480);
  EXPECT_EQ(rig.state.ReplacementTable[480].Word, "w480");

  AddBuiltinWords(rig.state);
  EXPECT_EQ(rig.state.ReplacementCount, 500);
  EXPECT_EQ(rig.state.ReplacementTable[481].Word, "@NAME");
  EXPECT_EQ(rig.state.ReplacementTable[500].Word,
            "@R\x9A"
            "CKW\x8E"
            "RTS");
}

TEST(LoadReplacements, MissingFileIsAFatalReadError) {
  ChatRig rig;
  rig.home.Remove("MAKROS.CFG");
  try {
    LoadReplacements(rig.state);
    FAIL() << "no error for a missing MAKROS.CFG";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.exit_code(), platform::kDosFileNotFound);
  }
  const std::string message = "Fehler beim lesen der Datei MAKROS.CFG aufgetreten !!!";
  EXPECT_EQ(rig.Text(1, 1, static_cast<int>(message.size())), message);
}

TEST(AddBuiltinWords, AllTwentyFromTheCallerAndTheCounters) {
  ChatRig rig;
  kit::DoorUserInfo& u = rig.state.kit.DoorUser();
  u.name = "Clara Caller with a name far too long to keep";
  u.handle = "clara";
  u.voice_phone = "0221-123456";
  u.data_phone = "0221-654321";
  u.security_level = 65535;
  u.calls = 42;
  u.location = "K\x94ln";
  u.birth_date = "01-02-70";
  u.last_date = "02-05-96";
  u.credit = -5;
  u.first_call_date = "03-04-93";
  u.uploads_kb = 1200;
  u.downloads_kb = 3400;
  u.baud = 57600;
  u.last_caller = "Paul Previous";
  rig.state.counters = {.TotalLines = 100, .TotalChars = 2000, .TotalChats = 12, .RunChats = 1};
  AddBuiltinWords(rig.state);

  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Entries(rig.state), (std::vector<P>{{"@NAME", "Clara Caller with a name far too lo "},
                                                {"@HANDLE", "clara "},
                                                {"@VOICE", "0221-123456 "},
                                                {"@DATA", "0221-654321 "},
                                                {"@LEVEL", "65535 "},
                                                {"@CALLS", "42 Calls "},
                                                {"@LOCATION", "K\x94ln "},
                                                {"@BIRTH", "01-02-70 "},
                                                {"@LASTDATE", "02-05-96 "},
                                                {"@CREDIT", "-5 Credits "},
                                                {"@FIRSTCALL", "03-04-93 "},
                                                {"@UPLOADS", "1200 Kb "},
                                                {"@DOWNLOADS", "3400 Kb "},
                                                {"@BAUD", "57600 Baud "},
                                                {"@LCALLER", "Paul Previous "},
                                                {"@CHATS", "13 Chats "},
                                                {"@LINES", "100 Lines "},
                                                {"@CHARS", "2000 Zeichen "},
                                                {"@VORW\x8E"
                                                 "RTS",
                                                 ""},
                                                {"@R\x9A"
                                                 "CKW\x8E"
                                                 "RTS",
                                                 ""}}));
}

TEST(AddBuiltinWords, CounterSumsWrapLikeTheStoredNumbers) {
  ChatRig rig;
  rig.state.counters.TotalChats = INT32_MAX;
  AddBuiltinWords(rig.state);
  EXPECT_EQ(rig.state.ReplacementTable[16].Replacement, "-2147483648 Chats ");
}

// A rig with the pairs file below and the built-in words, the earlier
// chats at 12.
struct WordRig : ChatRig {
  explicit WordRig(const TemplateEntry& t = TwoWindows()) : ChatRig(t) {
    WriteMakros(*this, DosLines({";pairs", "hru", "how are you", "HRU2", "upper case", "spaced ",
                                 "never", "", "empty word", "long", kForty, "gone"}));
    LoadReplacements(state);
    state.counters.TotalChats = 12;
    AddBuiltinWords(state);
  }
};

struct FinishedWord {
  const char* name;
  std::string sysop, caller;  // typed, then the sysop's or the caller's row
  std::string row;
};
const FinishedWord kFinishedWords[] = {
    {"caller's file pair", "", "hru x", "how are you\xFFx"},
    {"sysop's file pair", "hru x", "", "how are you x"},
    {"case does not matter", "Hru HRU x", "", "how are you how are you x"},
    {"upper-case word line", "hru2 x", "", "upper case x"},
    {"word line with a blank", "spaced x", "", "spaced x"},
    {"empty word line", "a  b", "", "a  b"},
    {"a single blank", "ab gone x", "", "ab  x"},
    {"@name", "@name x", "", "Clara Caller x"},
    {"@NAMES", "@NAMES x", "", "@NAMES x"},
    {"@CHATS after 12 chats", "@CHATS x", "", "13 Chats x"},
    {"sysop's 255 is a word character", "hru\xC2\xA0 x", "", "hru\xFF x"},
    {"caller's 255 ends the word", "", "hru\xFFx", "how are you\xFFx"},
    {"caller's direction word", "", "ab @VORW\x8ERTS x", "ab\xFFx"},
    {"sysop's direction word", "ab @vorw\xC3\xA4rts x", "", "ab x"},
    {"reverse",
     "@R\xC3\x9C"
     "CKW\xC3\x84RTS hru abc x",
     "", "uoy era woh abc x"},
    {"reverse and back",
     "@r\xC3\xBC"
     "ckw\xC3\xA4rts @VORW\xC3\x84RTS hru x",
     "", "how are you x"},
    {"reverse is the sysop's",
     "@R\xC3\x9C"
     "CKW\xC3\x84RTS ",
     "hru x", "how are you\xFFx"},
};

TEST(EndWord, WhatAFinishedWordShows) {
  for (const FinishedWord& c : kFinishedWords) {
    SCOPED_TRACE(c.name);
    WordRig rig;
    rig.Sysop(c.sysop).Caller(c.caller).Chat();
    const int y = c.caller.empty() ? 3 : 14;
    const int x2 = static_cast<int>(c.row.size()) + 3;
    EXPECT_EQ(rig.Text(y, 2, x2), c.row + "  ");
    // The cursor stands right behind the 'x' (or the last character).
    EXPECT_EQ((c.caller.empty() ? rig.sysop() : rig.caller()).CursorX, x2 - 1);
    // The log keeps the typed characters, never the replacement.
    EXPECT_EQ(rig.Log(), "");
    EXPECT_EQ(rig.state.counters.RunLines, 0);
  }
}

// The last line of `speaker` as a plain terminal shows it: BS steps back,
// a glyph overwrites; the name and the blanks at either end left out.
std::string LastLineOf(const std::string& bytes, const std::string& speaker) {
  std::vector<std::string> lines(1);
  size_t col = 0;
  for (const char ch : bytes) {
    std::string& line = lines.back();
    if (ch == '\r') {
      col = 0;
    } else if (ch == '\n') {
      lines.emplace_back();
      col = 0;
    } else if (ch == '\b') {
      if (col > 0) --col;
    } else {
      if (col >= line.size()) line.resize(col + 1, ' ');
      line[col++] = ch;
    }
  }
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!it->starts_with(speaker + ": ")) continue;
    std::string text = it->substr(speaker.size() + 2);
    const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, last - first + 1);
  }
  return "(no line of " + speaker + ")";
}

// A caller in plain text reads on its line what the chat screen shows.
TEST(EndWord, APlainCallersLineShowsTheReplacementsToo) {
  for (const FinishedWord& c : kFinishedWords) {
    SCOPED_TRACE(c.name);
    WordRig rig;
    rig.home.Write("RADU.INI", "[caller]\ncharset = cp437\nemulation = ascii\n");
    rig.state.kit.DoorOpen();
    rig.Sysop(c.sysop).Caller(c.caller).Chat();
    std::string row = c.row;
    std::replace(row.begin(), row.end(), '\xFF', ' ');
    const std::string line =
        LastLineOf(rig.door.remote_output(), c.caller.empty() ? "Sysop Sam" : "Clara Caller");
    EXPECT_EQ(line, row);
    EXPECT_EQ(rig.door.remote_output().find('\x1b'), std::string::npos);
  }
}

TEST(EndWord, ReplacementKeepsItsOwnColoursAndTheLogKeepsTheTypedWord) {
  WordRig rig;
  rig.Caller("@CHATS x\r").Chat();
  EXPECT_EQ(rig.Attr(2, 14), MakeAttr(ColorOf(kUserColors, CharClass::Digits), kBackground));
  EXPECT_EQ(rig.Attr(5, 14), MakeAttr(ColorOf(kUserColors, CharClass::Upper), kBackground));
  EXPECT_EQ(rig.Attr(6, 14), MakeAttr(ColorOf(kUserColors, CharClass::Lower), kBackground));
  EXPECT_EQ(rig.Log(), "U: @CHATS\xFFx\r\n");
}

TEST(EndWord, DirectionWordsSwitchOnlyTheSysop) {
  WordRig rig;
  rig.Sysop(
         "@R\xC3\x9C"
         "CKW\xC3\x84RTS ")
      .Caller("@VORW\x8ERTS ")
      .Chat();
  EXPECT_EQ(rig.state.direction, Direction::Reverse);
}

TEST(EndWord, ReplacementTooLongForTheWindowLosesItsLastCell) {
  TemplateEntry wide = TwoWindows();
  wide.SysopMaxX = 78;
  WordRig rig(wide);
  rig.Sysop("long x").Chat();
  // The forty characters have no trailing space: the ending space takes
  // the place of the last one.
  EXPECT_EQ(rig.Text(3, 2, 43), kForty.substr(0, 39) + " x ");
}

// A replacement that does not fit behind the typed word's start begins the
// next row; on the bottom row the window is cleared first.
TEST(EndWord, ReplacementThatDoesNotFitStartsTheNextRow) {
  for (int max_y : {10, 4}) {
    SCOPED_TRACE(testing::Message() << "bottom row " << max_y);
    TemplateEntry t = TwoWindows();
    t.SysopMinY = 3, t.SysopMaxY = static_cast<int16_t>(max_y);
    WordRig rig(t);
    const int y = max_y == 4 ? 4 : 3;  // the row 'hru' is typed on
    if (y == 4) rig.Sysop("one\r");
    // 28 characters put 'hru' in columns 30-32: 12 more do not fit.
    rig.Sysop("the quick brown fox jumps a hru x").Chat();

    const int next = y == 4 ? 3 : 4;
    EXPECT_EQ(rig.Text(y, 2, 40),
              (y == 4 ? Blanks(28) : "the quick brown fox jumps a ") + Blanks(11));
    EXPECT_EQ(rig.Text(next, 2, 16), "how are you x  ");
    EXPECT_EQ(rig.sysop().CursorX, 15);
    EXPECT_EQ(rig.sysop().CursorY, next);
    // Moving to the next row is no row end.
    EXPECT_EQ(rig.state.counters.RunLines, y == 4 ? 1 : 0);
    EXPECT_EQ(rig.sysop().ChatLogBuffer, "the quick brown fox jumps a hru x");
  }
}

// Every state of the remote terminal while the bytes arrive, to see the
// prompts that the redraw at the end wipes away: the first cell where
// `text` showed on the row (0: never). Rows of ASCII text only.
platform::Cell ShownAt(const std::string& bytes, int row, const std::string& text, int* column) {
  testing_support::VTermOracle term(platform::Charset::kCp437);
  for (char b : bytes) {
    term.Feed(std::string_view(&b, 1));
    const size_t at = term.Row(row).find(text);
    if (at != std::string::npos) {
      *column = static_cast<int>(at) + 1;
      return term.CellAt(*column, row);
    }
  }
  *column = 0;
  return {};
}

TEST(AddWordHotKey, AsksForAPairThatWorksFromTheNextWordOn) {
  WordRig rig;
  const int before = rig.state.ReplacementCount;
  rig.state.kit.SetHotKey(50, [&] { AddWordHotKey(rig.state); });
  rig.Caller("hey");
  rig.SysopKey(50).Sysop("brb\r");
  rig.Caller("be right back\r");  // either party may answer
  // Keys typed during the pause that ends the screen are dropped with the
  // hot key's work: type after it.
  rig.door.script->Local("b", 1000);
  rig.Sysop("rb x").Chat();

  ASSERT_EQ(rig.state.ReplacementCount, before + 1);
  EXPECT_EQ(rig.state.ReplacementTable[before + 1].Word, "brb");
  EXPECT_EQ(rig.state.ReplacementTable[before + 1].Replacement, "be right back ");
  int column = 0;
  const platform::Cell first =
      ShownAt(rig.door.remote_output(), 15, "GiMME YAR UNWANTED WoRD : ", &column);
  EXPECT_EQ(column, 7);
  EXPECT_EQ(first.attr, MakeAttr(15, 1));
  ShownAt(rig.door.remote_output(), 15, "WHAT WoRD SHoULD i DiSPLAY YAR ? : ", &column);
  EXPECT_EQ(column, 7);
  // The chat screen is drawn again: the caller's 'hey' is gone, and the
  // sysop writes from the window's start.
  EXPECT_EQ(rig.Text(14, 2, 4), "   ");
  EXPECT_EQ(rig.Text(3, 2, 17), "be right back x ");
  EXPECT_EQ(rig.Log(), "");
}

TEST(AddWordHotKey, FullTableAddsNothingAndRedraws) {
  ChatRig rig;
  rig.state.ReplacementCount = kReplacementTableSize;
  rig.state.kit.SetHotKey(50, [&] { AddWordHotKey(rig.state); });
  rig.Sysop("ab").SysopKey(50).Sysop("cd\r").Chat();

  EXPECT_EQ(rig.state.ReplacementCount, kReplacementTableSize);
  int column = 0;
  ShownAt(rig.door.remote_output(), 15, "GiMME", &column);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(rig.Text(3, 2, 4), "cd ");  // drawn anew, the cursor at the start
  EXPECT_EQ(rig.Log(), "S: abcd\r\n");
}

}  // namespace
}  // namespace door
