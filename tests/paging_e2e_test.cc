// Paging the sysop with the built door: the door listening in one tmux
// session (the sysop's console), the caller on the real telnet client in
// another; what each side sees and the files left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "door/testing/door_home.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::CfgLine;
using testing_support::ChatTemplateFile;
using testing_support::CrLfLines;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TmuxSession;
using testing_support::WriteFileBytes;

const std::string kDoor = std::string(KONVERSO_BINARY_DIR) + "/konverso";
// Seed for CHAT.STA: a run that reaches the chat must turn it into 5, 55, 3, while an unanswered
// page must leave it byte for byte as it is.
const std::string kCounters = "5\r\n50\r\n2\r\n";

// A program directory the door runs in; the page time in seconds.
void WriteHome(const TempDir& home, int page_time) {
  WriteFileBytes(home.File("KONVERSO.CFG"),
                 CrLfLines({CfgLine("SYSOPNAME", "Sysop Sam"), CfgLine("TEMPLPFAD", ""),
                            CfgLine("SOUNDPFAD", ""), CfgLine("PAGESONG", "PAGE.TUN"),
                            CfgLine("TEMPLATE", "1"), CfgLine("LOGFILE", "CHAT.LOG"),
                            CfgLine("STATFILE", "CHAT.STA")}));
  WriteFileBytes(home.File("MAKROS.CFG"), "");
  WriteFileBytes(home.File("PICTURES.CFG"), "");
  WriteFileBytes(home.File("TEMPLATE.CTL"), ChatTemplateFile());
  // The escape sequences put each text at a fixed row and column, here row 24, column 30. The
  // tests tell the screens apart by these texts, so a change here has to be made in their WaitFor
  // calls too.
  WriteFileBytes(home.File("CHAT.ANS"), "\x1b[24;30HChatfenster");
  WriteFileBytes(home.File("PAGE.ANS"), "\x1b[13;8HDein Anliegen an den Sysop:");
  WriteFileBytes(home.File("PAGE.TUN"), CrLfLines({"TONE 440 20", "WAIT 10"}));
  WriteFileBytes(home.File("CHAT.STA"), kCounters);
  WriteFileBytes(home.File("RADU.INI"),
                 "[bbs]\nsystem_log = SYSTEM.LOG\n[paging]\nmode = always\n"
                 "page_time = " +
                     std::to_string(page_time) + "\n[caller]\ncharset = utf8\ninactivity = 0\n");
}

// Looks at the screen once, without waiting, and finds only text that lies within one row. To
// prove that something is absent, call it after a WaitFor has shown that the screen has got that
// far.
bool Shows(TmuxSession& tmux, const std::string& text) {
  for (const std::string& row : tmux.Capture()) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

// The door waiting for its caller, and the caller connected to it.
struct Call {
  explicit Call(int page_time) {
    WriteHome(home, page_time);
    const std::string port = std::to_string(testing_support::FreeLocalPort());
    sysop = std::make_unique<TmuxSession>(
        kDoor + " --home " + home.path() + " --listen 127.0.0.1:" + port, home.path(), 80, 27);
    // The caller dials only once the door shows that it is waiting, or telnet could find nothing
    // listening on the port. A constructor cannot use ASSERT_TRUE, which returns a value-less
    // return, so a failure here is recorded and the caller is started all the same.
    EXPECT_TRUE(sysop->WaitFor("Waiting for a caller"));
    caller = std::make_unique<TmuxSession>("telnet 127.0.0.1 " + port, home.path(), 80, 25);
  }
  std::string SystemLog() { return ReadFileBytes(home.File("SYSTEM.LOG")); }

  // Declared before the sessions and so destroyed after them: both run with this directory as
  // their working directory.
  TempDir home;
  std::unique_ptr<TmuxSession> sysop;
  std::unique_ptr<TmuxSession> caller;
};

TEST(PagingEndToEnd, TheSysopAnswersAndTheChatStarts) {
  Call call(30);
  TmuxSession& sysop = *call.sysop;
  TmuxSession& caller = *call.caller;
  ASSERT_TRUE(caller.WaitFor("Dein Anliegen an den Sysop:"));
  ASSERT_TRUE(sysop.WaitFor("Dein Anliegen an den Sysop:"));
  caller.TypeText("Frage zum Upload");
  caller.SendKey("Enter");

  ASSERT_TRUE(caller.WaitFor("Ich rufe den Sysop, Leertaste zum abbruch"));
  ASSERT_TRUE(sysop.WaitFor("Press C to Chat / A to Abort"));
  // Tested only now that the sysop's screen has the prompt; any earlier, its absence on the
  // caller's side would prove nothing.
  EXPECT_FALSE(Shows(caller, "Press C to Chat"));
  sysop.TypeText("c");

  ASSERT_TRUE(caller.WaitFor("Chatfenster"));
  ASSERT_TRUE(sysop.WaitFor("Chatfenster"));
  sysop.TypeText("hallo");
  // No Enter has been sent, so the caller must see the text while the line is still being typed.
  ASSERT_TRUE(caller.WaitFor("hallo"));
  sysop.SendKey("Escape");
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);

  // Read after the door has exited, since its exit lines are among those expected.
  const std::string log = call.SystemLog();
  // The log holds the frame character as the single CP437 byte B3, although the caller's charset
  // is utf8. The blank after it also ends the hex escape.
  EXPECT_NE(log.find("\xB3 KONVERSO: Pagegrund : Frage zum Upload\r\n"), std::string::npos);
  EXPECT_NE(log.find("\xB3 KONVERSO: Sysop wird gerufen !\r\n"), std::string::npos);
  EXPECT_NE(log.find("\xB3 KONVERSO - EXiT WiTHoUT ANY ERRoRS"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(call.home.File("CHAT.STA")), "5\r\n55\r\n3\r\n");
}

TEST(PagingEndToEnd, NobodyAnswersAndTheDoorEndsAtOnce) {
  // Two seconds of paging, and no key is sent to the sysop's session, so the page runs out by
  // itself.
  Call call(2);
  TmuxSession& sysop = *call.sysop;
  TmuxSession& caller = *call.caller;
  ASSERT_TRUE(caller.WaitFor("Dein Anliegen an den Sysop:"));
  caller.TypeText("Hallo?");
  caller.SendKey("Enter");
  ASSERT_TRUE(caller.WaitFor("Ich rufe den Sysop"));

  ASSERT_TRUE(caller.WaitFor("Sorry, der Sysop ist momentan nicht zu erreichen"));
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);

  // The run ends without its closing steps: no exit lines, old counters.
  EXPECT_EQ(ReadFileBytes(call.home.File("CHAT.STA")), kCounters);
  const std::string log = call.SystemLog();
  EXPECT_NE(log.find("\xB3 KONVERSO: Pagegrund : Hallo?\r\n"), std::string::npos);
  // The caller did read that the sysop is being called, but the log gets its line about it only in
  // the answered run.
  EXPECT_EQ(log.find("Sysop wird gerufen"), std::string::npos);
  EXPECT_EQ(log.find("EXiT WiTHoUT ANY ERRoRS"), std::string::npos);
}

}  // namespace
