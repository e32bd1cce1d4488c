// The same chat with a caller of each emulation, through the real telnet
// client: ASCII (lines of text, no escape byte on the wire), ANSI and
// AVATAR. What the caller's terminal shows is read from the bytes the
// telnet client wrote to it, in an ANSI terminal (tmux) or in the AVATAR
// terminal of the tests; the chat log is the same for all three.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "door/testing/door_home.h"
#include "testing/avatar_terminal.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::CfgLine;
using testing_support::CrLfLines;
using testing_support::TempDir;
using testing_support::TmuxSession;

constexpr int kSysopX = 2, kSysopY = 3, kUserX = 2, kUserY = 14;

std::string TemplateFile() {
  common::TemplateRecord r;
  r.Number = 1;
  r.SysopMinX = kSysopX, r.SysopMaxX = 78, r.SysopMinY = kSysopY, r.SysopMaxY = 11;
  r.UserMinX = kUserX, r.UserMaxX = 78, r.UserMinY = kUserY, r.UserMaxY = 23;
  r.Background = 1;
  r.ColorUpper = 14, r.ColorLower = 11, r.ColorDigits = 10, r.ColorOther = 13;
  r.SysopNameX = 3, r.SysopNameY = 2, r.UserNameX = 3, r.UserNameY = 13;
  r.AnsiFile = "NONE.ANS";
  return common::EncodeTemplateRecords({r});
}

struct Emulation {
  const char* name;
  const char* door32;   // DOOR32.SYS line 10
  const char* charset;  // RADU.INI
};

void PrintTo(const Emulation& e, std::ostream* os) { *os << e.name; }

class EmulationEndToEnd : public ::testing::TestWithParam<Emulation> {
 protected:
  void SetUp() override {
    using testing_support::WriteFileBytes;
    const Emulation& e = GetParam();
    WriteFileBytes(home.File("KONVERSO.CFG"),
                   CrLfLines({CfgLine("SYSOPNAME", "Sysop Sam"), CfgLine("TEMPLPFAD", ""),
                              CfgLine("TEMPLATE", "1"), CfgLine("LOGFILE", "CHAT.LOG"),
                              CfgLine("STATFILE", "CHAT.STA")}));
    WriteFileBytes(home.File("MAKROS.CFG"), CrLfLines({"gn", "Gute Nacht"}));
    WriteFileBytes(home.File("PICTURES.CFG"), "");
    WriteFileBytes(home.File("TEMPLATE.CTL"), TemplateFile());
    WriteFileBytes(home.File("RADU.INI"),
                   std::string("[caller]\ninactivity = 0\ncharset = ") + e.charset + "\n");
    WriteFileBytes(home.File("DOOR32.SYS"),
                   CrLfLines({"0", "-1", "38400", "Test BBS", "1", "Clara Caller", "clara", "100",
                              "60", e.door32, "1"}));
  }

  bool Plain() const { return std::string(GetParam().door32) == "0"; }
  bool Avatar() const { return std::string(GetParam().door32) == "2"; }
  std::string Wire() const { return testing_support::ReadFileBytes(home.File("wire.bin")); }

  // Waits until the caller's terminal shows `text` (ASCII) at (x, y) of the
  // chat screen, or, for a plain caller, a line that is `line`.
  bool CallerShows(int x, int y, const std::string& text, const std::string& line) {
    for (int tries = 0; tries < 500; ++tries) {
      if (Plain()) {
        // The pane's rows come without trailing blanks. Leading ones are
        // the telnet client's: when it switches its terminal to character
        // mode while it prints, its own lines may stair-step, and the door's
        // next line then starts where that left the cursor. That the door
        // starts each line at the left is checked on the wire.
        const std::string want = line.substr(0, line.find_last_not_of(' ') + 1);
        for (const std::string& row : caller->Capture()) {
          const size_t start = row.find_first_not_of(' ');
          if (start != std::string::npos && row.compare(start, std::string::npos, want) == 0)
            return true;
        }
      } else if (Avatar()) {
        testing_support::AvatarTerminal t;
        t.Feed(Wire());
        bool all = true;
        for (size_t i = 0; i < text.size() && all; ++i)
          all = t.CellAt(x + static_cast<int>(i), y).ch == static_cast<uint8_t>(text[i]);
        if (all) return true;
      } else {
        const std::vector<std::string> rows = caller->Capture();
        const std::string want = text.substr(0, text.find_last_not_of(' ') + 1);
        if (static_cast<int>(rows.size()) >= y &&
            rows[y - 1].compare(x - 1, std::string::npos, want) == 0)
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  TempDir home;
  std::unique_ptr<TmuxSession> door, caller;
};

TEST_P(EmulationEndToEnd, TheChatReadsRightAndIsLoggedAlike) {
  const int port = testing_support::FreeLocalPort();
  const std::vector<std::string> env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm"};
  door = std::make_unique<TmuxSession>(std::string(KONVERSO_BINARY_DIR) + "/konverso D --home " +
                                           home.path() + "/ --dropfile " + home.File("DOOR32.SYS") +
                                           " --listen 127.0.0.1:" + std::to_string(port),
                                       home.path(), 80, 27, env);
  ASSERT_TRUE(door->WaitFor("Waiting for a caller")) << door->Capture().front();
  // The telnet client writes to a pipe that keeps every byte it shows.
  caller = std::make_unique<TmuxSession>(
      "telnet 127.0.0.1 " + std::to_string(port) + " | tee " + home.File("wire.bin"), home.path(),
      80, 26, env);
  ASSERT_TRUE(door->WaitFor("Clara Caller"));

  struct Line {
    bool sysop;
    std::string text;
  } lines[] = {{true, "Hallo 1"}, {false, "wie.geht?"}, {true, "gut"}};
  int sysop_row = kSysopY, user_row = kUserY;
  std::string log;
  for (const Line& l : lines) {
    TmuxSession& typist = l.sysop ? *door : *caller;
    const std::string name = l.sysop ? "Sysop Sam: " : "Clara Caller: ";
    const int x = l.sysop ? kSysopX : kUserX, y = l.sysop ? sysop_row : user_row;
    for (size_t i = 0; i < l.text.size(); ++i) {
      typist.TypeText(l.text.substr(i, 1));
      const std::string so_far = l.text.substr(0, i + 1);
      ASSERT_TRUE(door->WaitFor(so_far.substr(0, so_far.find_last_not_of(' ') + 1)))
          << "no echo on the console of key " << i;
      ASSERT_TRUE(CallerShows(x, y, so_far, name + so_far))
          << "the caller does not see key " << i << " of '" << l.text
          << "': " << ::testing::PrintToString(caller->Capture())
          << ::testing::PrintToString(Wire());
    }
    typist.SendKey("Enter");
    (l.sysop ? sysop_row : user_row)++;
    log += (l.sysop ? "S: " : "U: ") + l.text + "\r\n";
  }
  // The caller takes back a letter: gone from the caller's line too.
  caller->TypeText("xy");
  ASSERT_TRUE(CallerShows(kUserX, user_row, "xy", "Clara Caller: xy"));
  caller->SendKey("BSpace");
  ASSERT_TRUE(CallerShows(kUserX, user_row, "x ", "Clara Caller: x"));
  caller->SendKey("Enter");
  log += "U: x\r\n";
  ++user_row;

  // A word the chat replaces: the caller reads the replacement, on a plain
  // line too (the same speaker's next line, without the name).
  struct Key {
    const char* key;
    std::string shows;
  } keys[] = {{"g", "g"}, {"n", "gn"}, {" ", "Gute Nacht"}, {"x", "Gute Nacht x"}};
  for (const Key& k : keys) {
    caller->TypeText(k.key);
    ASSERT_TRUE(door->WaitFor(k.shows));
    ASSERT_TRUE(CallerShows(kUserX, user_row, k.shows, k.shows))
        << "the caller does not see '" << k.shows
        << "': " << ::testing::PrintToString(caller->Capture()) << ::testing::PrintToString(Wire());
  }
  caller->SendKey("Enter");
  log += "U: gn\xFFx\r\n";

  door->SendKey("Escape");
  EXPECT_EQ(door->WaitExit(0), 0);
  const std::string chat_log = testing_support::ReadFileBytes(home.File("CHAT.LOG"));
  ASSERT_GE(chat_log.size(), log.size());
  EXPECT_EQ(chat_log.substr(chat_log.size() - log.size()), log);
  const std::string wire = Wire();
  if (Plain()) {
    EXPECT_EQ(wire.find('\x1b'), std::string::npos);
    EXPECT_EQ(wire.find('\x16'), std::string::npos);
    for (const Line& l : lines) {
      const std::string name = l.sysop ? "Sysop Sam: " : "Clara Caller: ";
      EXPECT_NE(wire.find("\r\n" + name + l.text), std::string::npos)
          << l.text << ": " << ::testing::PrintToString(wire);
    }
    EXPECT_NE(wire.find("gn\b \b\b \bGute Nacht x"), std::string::npos)
        << ::testing::PrintToString(wire);
    // The chat's start, the sysop's arrival and its end are lines of their
    // own; the end comes last.
    EXPECT_NE(wire.find("Der Chat beginnt.\r\nSysop Sam ist da.\r\n"), std::string::npos)
        << ::testing::PrintToString(wire);
    const size_t end = wire.find("\r\nDer Chat ist beendet.\r\n");
    ASSERT_NE(end, std::string::npos) << ::testing::PrintToString(wire);
    EXPECT_GT(end, wire.find("Gute Nacht x"));
  }
  if (Avatar()) {
    // Every byte is a glyph or a whole code (an attribute byte may be 0x1B).
    testing_support::AvatarTerminal t;
    t.Feed(wire.substr(wire.find('\f')));
    EXPECT_EQ(t.StrayControls(), 0) << ::testing::PrintToString(wire);
    EXPECT_EQ(wire.find("\x1b["), std::string::npos);
  }
}

// Where in `bytes` a sequence that is valid UTF-8 for a character above
// 127 starts, or npos.
size_t FirstUtf8Above127(const std::string& bytes) {
  auto at = [&](size_t i) { return i < bytes.size() ? static_cast<uint8_t>(bytes[i]) : 0; };
  auto follows = [&](size_t i) { return (at(i) & 0xC0) == 0x80; };
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = at(i);
    const bool two = b >= 0xC2 && b <= 0xDF && follows(i + 1);
    const bool three = b >= 0xE0 && b <= 0xEF && follows(i + 1) && follows(i + 2) &&
                       !(b == 0xE0 && at(i + 1) < 0xA0) && !(b == 0xED && at(i + 1) > 0x9F);
    const bool four = b >= 0xF0 && b <= 0xF4 && follows(i + 1) && follows(i + 2) &&
                      follows(i + 3) && !(b == 0xF0 && at(i + 1) < 0x90) &&
                      !(b == 0xF4 && at(i + 1) > 0x8F);
    if (two || three || four) return i;
  }
  return std::string::npos;
}

// The samples' RADU.INI says charset = utf8 for today's terminals; a caller
// whose drop file says AVATAR is on a DOS terminal all the same and gets
// the chat screen in CP437.
TEST(AvatarCaller, GetsCp437WithTheSampleSettings) {
  TempDir work;
  const std::string home = work.File("chat");
  ASSERT_EQ(
      std::system(
          (std::string(KONVERSO_BINARY_DIR) + "/konverso --init " + home + " >/dev/null").c_str()),
      0);
  ASSERT_NE(testing_support::ReadFileBytes(home + "/RADU.INI").find("\ncharset = utf8\n"),
            std::string::npos);
  testing_support::WriteFileBytes(work.File("DOOR32.SYS"),
                                  CrLfLines({"0", "-1", "38400", "Test BBS", "1", "Clara Caller",
                                             "clara", "100", "60", "2", "1"}));
  const int port = testing_support::FreeLocalPort();
  const std::vector<std::string> env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm"};
  TmuxSession door(std::string(KONVERSO_BINARY_DIR) + "/konverso D --home " + home +
                       " --dropfile " + work.File("DOOR32.SYS") +
                       " --listen 127.0.0.1:" + std::to_string(port),
                   work.path(), 80, 27, env);
  ASSERT_TRUE(door.WaitFor("Waiting for a caller"));
  TmuxSession caller("telnet 127.0.0.1 " + std::to_string(port) + " | tee " + work.File("wire.bin"),
                     work.path(), 80, 26, env);
  ASSERT_TRUE(door.WaitFor("Clara Caller"));
  // The caller's screen is drawn once the name on it has arrived.
  std::string wire;
  for (int tries = 0; tries < 500 && wire.find("Clara Caller") == std::string::npos; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    wire = testing_support::ReadFileBytes(work.File("wire.bin"));
  }
  ASSERT_NE(wire.find("Clara Caller"), std::string::npos) << ::testing::PrintToString(wire);
  door.SendKey("Escape");
  EXPECT_EQ(door.WaitExit(0), 0);
  wire = testing_support::ReadFileBytes(work.File("wire.bin"));
  // The screen has its frames and shading, in single bytes.
  EXPECT_GT(std::count_if(wire.begin(), wire.end(), [](char c) { return (c & 0x80) != 0; }), 20);
  const size_t utf8 = FirstUtf8Above127(wire);
  EXPECT_EQ(utf8, std::string::npos)
      << ::testing::PrintToString(wire.substr(utf8 == std::string::npos ? 0 : utf8, 8));
}

INSTANTIATE_TEST_SUITE_P(Emulations, EmulationEndToEnd,
                         ::testing::Values(Emulation{"Ascii", "0", "utf8"},
                                           Emulation{"Ansi", "1", "utf8"},
                                           Emulation{"Avatar", "2", "cp437"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
