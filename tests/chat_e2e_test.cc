// A whole chat in real terminals: the door listening in one tmux session
// (the sysop's console), the real telnet client in another (the caller).
// Both type, one key at a time; afterwards both terminals show the same
// text in the same colours and the chat log on disk is exact to the byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "door/testing/door_home.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::CfgLine;
using testing_support::CrLfLines;
using testing_support::TempDir;
using testing_support::TmuxSession;

// --- the fixture's files ----------------------------------------------------

// Window bounds, colours and name positions of the one template.
constexpr int kSysopMinX = 2, kSysopMaxX = 78, kSysopMinY = 3, kSysopMaxY = 11;
constexpr int kUserMinX = 2, kUserMaxX = 78, kUserMinY = 14, kUserMaxY = 23;
constexpr int kBackground = 1;  // blue
constexpr int kUpper = 14, kLower = 11, kDigits = 10, kOther = 13;

std::string TemplateFile() {
  common::TemplateRecord r;
  r.Number = 1;
  r.SysopMinX = kSysopMinX, r.SysopMaxX = kSysopMaxX, r.SysopMinY = kSysopMinY;
  r.SysopMaxY = kSysopMaxY;
  r.UserMinX = kUserMinX, r.UserMaxX = kUserMaxX, r.UserMinY = kUserMinY, r.UserMaxY = kUserMaxY;
  r.Background = kBackground;
  r.ColorUpper = kUpper, r.ColorLower = kLower, r.ColorDigits = kDigits, r.ColorOther = kOther;
  r.SysopNameX = 3, r.SysopNameY = 2, r.UserNameX = 3, r.UserNameY = 13;
  r.AnsiFile = "NONE.ANS";  // no such file: a plain background
  return common::EncodeTemplateRecords({r});
}

void WriteDoorFiles(const TempDir& home) {
  using testing_support::WriteFileBytes;
  WriteFileBytes(home.File("KONVERSO.CFG"),
                 CrLfLines({"; end-to-end chat", CfgLine("SYSOPNAME", "Sysop Sam"),
                            CfgLine("TEMPLPFAD", ""), CfgLine("TEMPLATE", "1"),
                            CfgLine("LOGFILE", "CHAT.LOG"), CfgLine("STATFILE", "CHAT.STA")}));
  WriteFileBytes(home.File("MAKROS.CFG"), CrLfLines({"hru", "how are you"}));
  WriteFileBytes(home.File("PICTURES.CFG"), "");
  WriteFileBytes(home.File("TEMPLATE.CTL"), TemplateFile());
  WriteFileBytes(home.File("RADU.INI"),
                 "[bbs]\nsystem_log = SYSTEM.LOG\n[paging]\nmode = always\n"
                 "[caller]\ncharset = utf8\ninactivity = 0\n");
  WriteFileBytes(home.File("DOOR32.SYS"),
                 CrLfLines({"0", "-1", "38400", "Test BBS", "1", "Clara Caller", "clara", "100",
                            "60", "1", "1"}));
}

// --- what a tmux pane shows -------------------------------------------------

// One cell as the terminal holds it: the character and its colours, the
// bright text colours as 8-15 whether they came as bold or as 90-97.
struct Look {
  char32_t ch = U' ';
  int fg = 7, bg = 0;
  bool operator==(const Look&) const = default;
};
using Rows = std::vector<std::vector<Look>>;

char32_t NextCodePoint(const std::string& s, size_t& i) {
  const auto c = static_cast<uint8_t>(s[i++]);
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
  for (; extra > 0 && i < s.size(); --extra) cp = (cp << 6) | (static_cast<uint8_t>(s[i++]) & 0x3F);
  return cp;
}

// capture-pane -e output: text with SGR sequences, the state carried over
// from row to row.
Rows ParseCapture(const std::string& s) {
  Rows rows(1);
  int fg = -1, bg = -1;
  bool bold = false;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\n') {
      rows.emplace_back();
      ++i;
    } else if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t end = i + 2;
      while (end < s.size() && !(s[end] >= 0x40 && s[end] <= 0x7E)) ++end;
      if (end < s.size() && s[end] == 'm') {
        std::vector<int> p;
        std::string num;
        for (size_t k = i + 2; k <= end; ++k) {
          if (s[k] == ';' || k == end) {
            p.push_back(num.empty() ? 0 : std::stoi(num));
            num.clear();
          } else if (s[k] >= '0' && s[k] <= '9') {
            num += s[k];
          }
        }
        for (size_t k = 0; k < p.size(); ++k) {
          const int n = p[k];
          if (n == 0) fg = bg = -1, bold = false;
          if (n == 1) bold = true;
          if (n == 22) bold = false;
          if (n >= 30 && n <= 37) fg = n - 30;
          if (n == 39) fg = -1;
          if (n >= 40 && n <= 47) bg = n - 40;
          if (n == 49) bg = -1;
          if (n >= 90 && n <= 97) fg = n - 90 + 8;
          if (n >= 100 && n <= 107) bg = n - 100 + 8;
          if ((n == 38 || n == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            (n == 38 ? fg : bg) = p[k + 2];
            k += 2;
          }
        }
      }
      i = end + 1;
    } else {
      Look look;
      look.ch = NextCodePoint(s, i);
      look.fg = fg < 0 ? 7 : fg;
      if (bold && look.fg < 8) look.fg += 8;
      look.bg = bg < 0 ? 0 : bg;
      rows.back().push_back(look);
    }
  }
  return rows;
}

Look At(const Rows& rows, int x, int y) {
  if (y < 1 || y > static_cast<int>(rows.size())) return {};
  const auto& row = rows[y - 1];
  return x >= 1 && x <= static_cast<int>(row.size()) ? row[x - 1] : Look{};
}

// The terminal colour of a PC colour: the PC counts blue, green, cyan, red;
// ANSI red, green, yellow, blue.
int AnsiOf(int pc) {
  constexpr int kMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kMap[pc & 7] + (pc & 8);
}

// The caller's space is the byte 255, a blank: a terminal may show it as
// U+00A0 or as a plain space.
bool Blank(char32_t c) { return c == U' ' || c == 0xA0; }
bool SameGlyph(char32_t a, char32_t b) { return a == b || (Blank(a) && Blank(b)); }

// Waits until the pane shows `text` from column x of row y.
bool WaitText(TmuxSession& s, int x, int y, const std::u32string& text) {
  for (int tries = 0; tries < 500; ++tries) {
    const Rows rows = ParseCapture(s.CaptureWithColours());
    bool all = true;
    for (size_t i = 0; i < text.size() && all; ++i) {
      all = SameGlyph(At(rows, x + static_cast<int>(i), y).ch, text[i]);
    }
    if (all) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool WaitFileHas(const std::string& path, const std::string& tail) {
  for (int tries = 0; tries < 500; ++tries) {
    const std::string bytes = testing_support::ReadFileBytes(path);
    if (bytes.size() >= tail.size() &&
        bytes.compare(bytes.size() - tail.size(), tail.size(), tail) == 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::string ChatLogHeader(const std::tm& t) {
  static const char* kDays[] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                "Donnerstag", "Freitag", "Samstag"};
  char date[64], time[64];
  std::snprintf(date, sizeof date, "%s, DEN %02d.%02d.%04d", kDays[t.tm_wday], t.tm_mday,
                t.tm_mon + 1, t.tm_year + 1900);
  std::snprintf(time, sizeof time, "%02d:%02d:%02d UHR", t.tm_hour, t.tm_min, t.tm_sec);
  const std::string rule = "\xCD" + std::string(72, '\xC4') + "\xFE";
  return CrLfLines({"\xC9" + rule, "\xB3 Sysop : Sysop Sam", "\xB3 User  : Clara Caller",
                    "\xB3 Datum : " + std::string(date), "\xB3 Zeit  : " + std::string(time),
                    "\xC8" + rule});
}

// One side of the conversation, typed key by key into its terminal.
struct Typist {
  TmuxSession& session;
  int min_x, row;
  std::string log_tag;
};

// The door listening in one terminal (the sysop's console, with the status
// line below the screen), the real telnet client calling it from another.
struct TwoTerminals {
  TwoTerminals() { WriteDoorFiles(home); }
  // Starts both and waits until both show the chat screen.
  void Start() {
    const int port = testing_support::FreeLocalPort();
    const std::vector<std::string> env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm"};
    const std::string door_cmd = std::string(KONVERSO_BINARY_DIR) + "/konverso D --home " +
                                 home.path() + "/ --dropfile " + home.File("DOOR32.SYS") +
                                 " --listen 127.0.0.1:" + std::to_string(port);
    started = std::time(nullptr);
    door = std::make_unique<TmuxSession>(door_cmd, home.path(), 80, 27, env);
    ASSERT_TRUE(door->WaitFor("Waiting for a caller")) << door->Capture().front();
    caller = std::make_unique<TmuxSession>("telnet 127.0.0.1 " + std::to_string(port), home.path(),
                                           80, 26, env);
    ASSERT_TRUE(WaitText(*door, 3, 13, U"Clara Caller"));
    ASSERT_TRUE(WaitText(*caller, 3, 2, U"Sysop Sam"));
  }

  TempDir home;
  std::time_t started = 0;
  std::unique_ptr<TmuxSession> door, caller;
};

TEST(ChatEndToEnd, BothTerminalsShowTheSameChatAndTheLogIsExact) {
  TwoTerminals terminals;
  ASSERT_NO_FATAL_FAILURE(terminals.Start());
  const TempDir& home = terminals.home;
  const std::time_t started = terminals.started;
  TmuxSession& door = *terminals.door;
  TmuxSession& caller = *terminals.caller;

  Typist sysop{door, kSysopMinX, kSysopMinY, "S: "};
  Typist user{caller, kUserMinX, kUserMinY, "U: "};
  std::string log;
  // Types a line and Enter, waiting for each key's echo on both terminals
  // before the next one (the door drops keys that arrive while it works).
  // `steps` is what the row shows after each key, where that is not simply
  // what was typed so far (a replacement).
  auto type_line = [&](Typist& t, const std::string& text, std::vector<std::u32string> steps) {
    std::u32string echo;
    for (size_t i = 0; i < text.size(); ++i) {
      const char c = text[i];
      t.session.TypeText(std::string(1, c));
      echo += (c == ' ' && &t == &user) ? char32_t{0xA0} : char32_t(c);
      const std::u32string& expect = steps.empty() ? echo : steps[i];
      ASSERT_TRUE(WaitText(door, t.min_x, t.row, expect))
          << "no local echo of key " << i << ", row shows: " << door.Capture()[t.row - 1];
      ASSERT_TRUE(WaitText(caller, t.min_x, t.row, expect))
          << "no remote echo of key " << i << ", row shows: " << caller.Capture()[t.row - 1];
    }
    t.session.SendKey("Enter");
    std::string logged = text;
    if (&t == &user) {
      for (char& c : logged) c = c == ' ' ? '\xFF' : c;
    }
    log += t.log_tag + logged + "\r\n";
    ASSERT_TRUE(WaitFileHas(home.File("CHAT.LOG"), log)) << "no log line for '" << text << "'";
    ++t.row;
  };

  ASSERT_NO_FATAL_FAILURE(type_line(sysop, "Hallo 1", {}));
  ASSERT_NO_FATAL_FAILURE(type_line(user, "wie geht", {}));
  ASSERT_NO_FATAL_FAILURE(
      type_line(user, "hru x", {U"h", U"hr", U"hru", U"how are you\u00A0", U"how are you\u00A0x"}));
  ASSERT_NO_FATAL_FAILURE(type_line(sysop, "gut!", {}));

  // Both terminals show the same screen; a blank's text colour is not seen.
  const Rows local = ParseCapture(door.CaptureWithColours());
  const Rows remote = ParseCapture(caller.CaptureWithColours());
  for (int y = 1; y <= 25; ++y) {
    for (int x = 1; x <= 80; ++x) {
      Look l = At(local, x, y), r = At(remote, x, y);
      if (Blank(l.ch) && Blank(r.ch)) l.ch = r.ch = U' ', l.fg = r.fg = 0;
      ASSERT_EQ(l, r) << "cell " << x << "," << y;
    }
  }
  // ... in the template's colours, class by class.
  EXPECT_EQ(At(local, 2, 3), (Look{U'H', AnsiOf(kUpper), AnsiOf(kBackground)}));
  EXPECT_EQ(At(local, 3, 3), (Look{U'a', AnsiOf(kLower), AnsiOf(kBackground)}));
  EXPECT_EQ(At(local, 8, 3), (Look{U'1', AnsiOf(kDigits), AnsiOf(kBackground)}));
  EXPECT_EQ(At(local, 5, 4), (Look{U'!', AnsiOf(kOther), AnsiOf(kBackground)}));

  door.SendKey("Escape");
  EXPECT_EQ(door.WaitExit(0), 0);

  // The header carries the time the run started; it is read back from the
  // file and must lie within the test's run.
  const std::string bytes = testing_support::ReadFileBytes(home.File("CHAT.LOG"));
  bool matched = false;
  for (std::time_t t = started; t <= std::time(nullptr) && !matched; ++t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    matched = bytes == ChatLogHeader(tm) + log;
  }
  EXPECT_TRUE(matched) << bytes;
  EXPECT_EQ(testing_support::ReadFileBytes(home.File("CHAT.STA")), "4\r\n22\r\n1\r\n");
}

}  // namespace

namespace {

// A line pasted on either side reaches the door in one write (tmux writes
// the paste to the console at once, the telnet client sends it in one
// segment), and the door handles every key of it.
TEST(ChatEndToEnd, ALinePastedOnEitherSideArrivesWhole) {
  TwoTerminals terminals;
  ASSERT_NO_FATAL_FAILURE(terminals.Start());
  TmuxSession& door = *terminals.door;
  TmuxSession& caller = *terminals.caller;
  const std::string log = terminals.home.File("CHAT.LOG");

  caller.Paste("Hallo Erika, klar!\r");
  ASSERT_TRUE(WaitFileHas(log,
                          "U: Hallo\xFF"
                          "Erika,\xFFklar!\r\n"))
      << testing_support::ReadFileBytes(log);
  door.Paste("Guten Tag, Clara!\r");
  ASSERT_TRUE(WaitFileHas(log, "S: Guten Tag, Clara!\r\n")) << testing_support::ReadFileBytes(log);
  for (TmuxSession* shown : {&door, &caller}) {
    EXPECT_TRUE(WaitText(*shown, kUserMinX, kUserMinY, U"Hallo\u00A0Erika,\u00A0klar!"));
    EXPECT_TRUE(WaitText(*shown, kSysopMinX, kSysopMinY, U"Guten Tag, Clara!"));
  }
  door.SendKey("Escape");
  EXPECT_EQ(door.WaitExit(0), 0);
}

}  // namespace
