// The chat as lines: the events in reading order (the other side waits for
// a word's end or its typist's pause), what reaches a reader of what a
// caller typed, and the plain-text caller's line read as lines.
#include "door/kit/chat_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "door/kit/plain_line.h"

namespace kit {
namespace {

using Kind = ChatEvent::Kind;
using Speaker = ChatEvent::Speaker;

// Each event as a short word: kind, speaker and the text or count.
std::string Short(const ChatEvent& e) {
  std::string s(1, static_cast<char>(e.kind));
  s += static_cast<char>(e.speaker);
  if (e.kind == Kind::kBackspace || e.kind == Kind::kReplace) s += std::to_string(e.cells);
  return s + e.text;
}

struct Recorder {
  std::vector<std::string> events;
  ChatStream stream{[this](const ChatEvent& e) { events.push_back(Short(e)); }};
  std::string Take() {
    std::string all;
    for (const std::string& e : events) all += (all.empty() ? "" : " ") + e;
    events.clear();
    return all;
  }
};

// A step of a script: at `ms`, `who` types `keys` (S the sysop, C the
// caller, F a field), 'E' lets the clock reach `ms` (Expire), 'M' is a
// message.
struct Step {
  int64_t ms;
  char who;
  std::string keys;
};

std::string Play(const std::vector<Step>& steps) {
  Recorder r;
  for (const Step& s : steps) {
    if (s.who == 'E') {
      r.stream.Expire(s.ms);
    } else if (s.who == 'M') {
      r.stream.Say(s.ms, Kind::kMessage, s.keys);
    } else {
      const Speaker sp = s.who == 'S'   ? Speaker::kSysop
                         : s.who == 'C' ? Speaker::kCaller
                                        : Speaker::kField;
      const char* name = s.who == 'S' ? "Sysop" : s.who == 'C' ? "Erika" : "";
      for (const char k : s.keys) r.stream.Key(s.ms, sp, name, static_cast<uint8_t>(k));
    }
  }
  return r.Take();
}

TEST(ChatStream, TheOtherSideWaitsForTheWordsEndOrItsTypistsPause) {
  const struct {
    const char* what;
    std::vector<Step> steps;
    std::string want;
  } cases[] = {
      {"a speaker's first letter comes after its name", {{0, 'C', "a"}}, "WCErika KCa"},
      {"in the middle of a word the other side waits for the blank",
       {{0, 'C', "du"}, {10, 'S', "ok"}, {20, 'C', "n "}},
       "WCErika KCd KCu KCn KC  WSSysop KSo KSk"},
      {"and for Enter; Backspace does not end the word",
       {{0, 'C', "ab"}, {10, 'S', "x"}, {20, 'C', "\b\r"}},
       "WCErika KCa KCb BC1 NC WSSysop KSx"},
      {"a pause lets the other side go; the word goes on after it",
       {{0, 'C', "ab"}, {10, 'S', "x"}, {999, 'E', ""}, {1000, 'E', ""}, {1001, 'C', "c"}},
       "WCErika KCa KCb WSSysop KSx"},
      {"the pause counts from the typist's last key",
       {{0, 'C', "a"}, {10, 'S', "x"}, {900, 'C', "b"}, {1500, 'E', ""}, {1900, 'E', ""}},
       "WCErika KCa KCb WSSysop KSx"},
      {"after a blank the other side goes at once",
       {{0, 'C', "a "}, {10, 'S', "x"}},
       "WCErika KCa KC  WSSysop KSx"},
      {"the released side holds the first in turn",
       {{0, 'C', "a"},
        {10, 'S', "xy"},
        {20, 'C', "b"},
        {30, 'C', " "},
        {40, 'C', "c"},
        {50, 'S', " "}},
       "WCErika KCa KCb KC  WSSysop KSx KSy KS  KCc"},
      {"a word longer than half a line holds nobody back",
       {{0, 'C', std::string(38, 'a')}, {10, 'S', "x"}, {20, 'C', "a"}},
       "WCErika " +
           [] {
             std::string a;
             for (int i = 0; i < 39; ++i) a += "KCa ";
             return a;
           }() +
           "WSSysop KSx"},
      {"a line of the door's lets everything go first",
       {{0, 'C', "a"}, {10, 'S', "x"}, {20, 'M', "Noch eine Minute"}},
       "WCErika KCa WSSysop KSx M-Noch eine Minute"},
      {"the name comes once, and again only when it changes",
       {{0, 'C', "a "}, {10, 'S', "b "}, {20, 'C', "c"}},
       "WCErika KCa KC  WSSysop KSb KS  KCc"},
      {"a field has no name", {{0, 'F', "ab\r"}}, "KFa KFb NF"},
      {"keys that do not write give nothing; the caller's blank is a space",
       {{0, 'C', std::string("\x1b\x07\x7f\x01\xff", 5)}},
       "WCErika KC "},
  };
  for (const auto& c : cases) EXPECT_EQ(Play(c.steps), c.want) << c.what;
}

TEST(ChatStream, TextsFromOutsideHoldNoControlAndTheSysopsNameComesWithTheStart) {
  Recorder r;
  r.stream.Key(0, Speaker::kCaller, "Eri\x1b[2Jka", 'a');
  r.stream.Say(0, Kind::kPage, "Hilfe\r\n\x07");
  r.stream.Say(0, Kind::kPicture,
               "\x1b"
               "LOGO.ANS");
  r.stream.Say(0, Kind::kStart, "Sysop\x01");
  r.stream.Say(0, Kind::kStart, "Sysop\x01");
  EXPECT_EQ(r.Take(), "WCEri [2Jka KCa P-Hilfe    I- LOGO.ANS WSSysop  S- S-");
  EXPECT_EQ(r.stream.Deadline(), -1);
}

// A page says who pages: the caller's name before it when it is new.
TEST(ChatStream, APageTellsTheCallersNameFirst) {
  Recorder r;
  r.stream.Say(0, Kind::kPage, "Hilfe", "Erika\x1b");
  r.stream.Key(0, Speaker::kCaller, "Erika\x1b", 'a');
  r.stream.Say(0, Kind::kPage, "Noch mal", "Erika\x1b");
  r.stream.Say(0, Kind::kPage, "Ohne Namen");
  EXPECT_EQ(r.Take(), "WCErika  P-Hilfe KCa P-Noch mal P-Ohne Namen");
}

// The plain-text caller's line as a terminal shows it: CR, LF and BS act,
// everything else is written where the cursor is.
std::vector<std::string> Screen(std::string_view bytes) {
  std::vector<std::string> rows(1);
  size_t col = 0;
  for (const char c : bytes) {
    if (c == '\r') {
      col = 0;
    } else if (c == '\n') {
      rows.emplace_back();
    } else if (c == '\b') {
      if (col > 0) --col;
    } else {
      std::string& row = rows.back();
      if (col >= row.size()) row.resize(col + 1, ' ');
      row[col++] = c;
    }
  }
  for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
  return rows;
}

// Two typists type at once, at random, with slips they take back, never
// pausing long: read as lines, every word is whole on one line, each side's
// words come in the order typed, and the last line says the chat is over.
TEST(ChatStream, AsThePlainCallersLineNoWordIsSplitByAChangeOfSpeaker) {
  const std::string sysop_text =
      "moin erika kannst du es zuruecksetzen oder soll ich das machen ich habe heute zeit";
  const std::string caller_text =
      "hallo sysop mein upload haengt seit gestern bei neunzig prozent was kann ich tun";
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    PlainLine line(platform::Charset::kCp437);
    std::string out;
    ChatStream stream([&](const ChatEvent& e) { out += line.Read(e); });
    stream.Say(0, Kind::kStart, "Sysop");
    size_t at[2] = {0, 0};
    const std::string* text[2] = {&sysop_text, &caller_text};
    int64_t now = 0, last[2] = {0, 0};
    while (at[0] < text[0]->size() || at[1] < text[1]->size()) {
      now += rng() % 200;
      stream.Expire(now);
      int side = at[0] >= text[0]->size() ? 1 : at[1] >= text[1]->size() ? 0 : rng() % 2;
      // Neither typist pauses for a second while it has words left.
      if (at[1 - side] < text[1 - side]->size() && now - last[1 - side] > 600) side = 1 - side;
      last[side] = now;
      const Speaker sp = side == 0 ? Speaker::kSysop : Speaker::kCaller;
      const char* name = side == 0 ? "Sysop" : "Erika";
      if (rng() % 10 == 0) {  // a slip, taken back
        stream.Key(now, sp, name, 'q');
        stream.Key(now, sp, name, '\b');
      }
      stream.Key(now, sp, name, static_cast<uint8_t>((*text[side])[at[side]++]));
    }
    stream.Say(now, Kind::kEnd);

    const std::vector<std::string> rows = Screen(out);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[0], "Der Chat beginnt.");
    EXPECT_EQ(rows[1], "Sysop ist da.");
    EXPECT_EQ(rows[rows.size() - 2], "Der Chat ist beendet.");
    EXPECT_EQ(rows.back(), "");
    std::string said[2];
    int side = -1;
    for (size_t i = 2; i + 2 < rows.size(); ++i) {
      const std::string& row = rows[i];
      // A line without a name goes on with the speaker before it.
      const bool named = row.starts_with("Sysop: ") || row.starts_with("Erika: ");
      if (named) side = row.starts_with("Sysop: ") ? 0 : 1;
      ASSERT_NE(side, -1) << "every line is a speaker's: " << row;
      const std::string spoken = named ? row.substr(7) : row;
      said[side] += spoken + " ";
      std::istringstream words(spoken);
      for (std::string w; words >> w;) {
        const std::string& own = *text[side];
        const std::string padded = " " + own + " ";
        EXPECT_NE(padded.find(" " + w + " "), std::string::npos)
            << "\"" << w << "\" is no whole word of the speaker's in: " << row;
      }
    }
    for (side = 0; side < 2; ++side) {
      std::istringstream a(said[side]), b(*text[side]);
      std::vector<std::string> got, want;
      for (std::string w; a >> w;) got.push_back(w);
      for (std::string w; b >> w;) want.push_back(w);
      EXPECT_EQ(got, want) << "side " << side;
    }
  }
}

}  // namespace
}  // namespace kit
