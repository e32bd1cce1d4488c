// The sysop's picture key with the built door: the door in one tmux session
// (the sysop's console), the caller on the real telnet client in another.
// The picture stands on both screens alike, then the chat screen returns.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "door/testing/door_home.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::CfgLine;
using testing_support::ChatTemplateFile;
using testing_support::CrLfLines;
using testing_support::TempDir;
using testing_support::TmuxSession;
using testing_support::WriteFileBytes;

const std::string kDoor = std::string(KONVERSO_BINARY_DIR) + "/konverso";

// A framed picture in colour, CP437 box characters included.
std::string Picture() {
  const std::string bar(30, '\xCD');
  return "\x1b[1;33m\x1b[6;20H\xC9" + bar + "\xBB\x1b[7;20H\xBA\x1b[0;36m   Willkommen im Chat!" +
         std::string(7, ' ') + "\x1b[1;33m\xBA\x1b[8;20H\xC8" + bar + "\xBC\x1b[0m";
}

void WriteHome(const TempDir& home) {
  WriteFileBytes(home.File("KONVERSO.CFG"),
                 CrLfLines({CfgLine("SYSOPNAME", "Sysop Sam"), CfgLine("TEMPLPFAD", ""),
                            CfgLine("ANSIPFAD", "pics/"), CfgLine("TEMPLATE", "1"),
                            CfgLine("LOGFILE", "CHAT.LOG"), CfgLine("STATFILE", "CHAT.STA")}));
  WriteFileBytes(home.File("MAKROS.CFG"), "");
  WriteFileBytes(home.File("PICTURES.CFG"), CrLfLines({"; Ctrl-F1", "WILLKOMM.ANS"}));
  std::filesystem::create_directory(home.File("pics"));
  WriteFileBytes(home.File("pics/WILLKOMM.ANS"), Picture());
  WriteFileBytes(home.File("TEMPLATE.CTL"), ChatTemplateFile());
  WriteFileBytes(home.File("CHAT.ANS"), "\x1b[24;30HChatfenster");
  WriteFileBytes(home.File("RADU.INI"),
                 "[bbs]\nsystem_log = SYSTEM.LOG\n[caller]\ncharset = utf8\ninactivity = 0\n");
}

// The rows of the door's screen above its last row, as the pane shows them.
std::vector<std::string> DoorRows(TmuxSession& tmux) {
  std::vector<std::string> rows = tmux.Capture();
  rows.resize(24);
  return rows;
}

TEST(HotKeysEndToEnd, CtrlF1ShowsThePictureOnBothScreens) {
  TempDir home;
  WriteHome(home);
  const std::string port = std::to_string(testing_support::FreeLocalPort());
  TmuxSession sysop(kDoor + " D --home " + home.path() + " --listen 127.0.0.1:" + port, home.path(),
                    80, 27);
  ASSERT_TRUE(sysop.WaitFor("Waiting for a caller"));
  TmuxSession caller("telnet 127.0.0.1 " + port, home.path(), 80, 25);
  ASSERT_TRUE(caller.WaitFor("Chatfenster"));
  ASSERT_TRUE(sysop.WaitFor("Chatfenster"));

  sysop.SendKey("C-F1");
  ASSERT_TRUE(caller.WaitFor("Willkommen im Chat!"));
  ASSERT_TRUE(sysop.WaitFor("Willkommen im Chat!"));
  const std::vector<std::string> seen = DoorRows(caller);
  EXPECT_EQ(DoorRows(sysop), seen);
  std::string top = "\u2554";
  for (int i = 0; i < 30; ++i) top += "\u2550";
  EXPECT_EQ(seen[5].substr(19), top + "\u2557");
  EXPECT_EQ(seen[23], "");  // the chat screen's background is gone

  // Then the chat screen again, and the chat goes on.
  ASSERT_TRUE(caller.WaitFor("Chatfenster"));
  ASSERT_TRUE(sysop.WaitFor("Chatfenster"));
  EXPECT_EQ(DoorRows(sysop), DoorRows(caller));
  caller.TypeText("jawohl");
  ASSERT_TRUE(sysop.WaitFor("jawohl"));
  sysop.SendKey("Escape");
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);
}

}  // namespace
