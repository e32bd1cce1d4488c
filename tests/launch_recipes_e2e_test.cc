// The launch recipes of the sysop's guide, each started exactly so: a small
// BBS launcher takes the real telnet client's call and hands it to the
// built door as a socket named in DOOR32.SYS, as stdio on a socket pair,
// or as stdio on plain pipes. The door runs in a node directory of its own
// with a program directory made by --init as its home; the launcher's
// terminal is the sysop's console.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TmuxSession;

const std::string kBin = KONVERSO_BINARY_DIR;

// The byte a terminal shows for what is no UTF-8: a telnet command shown as
// text would leave it on the caller's screen.
bool ShowsGarbage(TmuxSession& s) {
  for (const std::string& row : s.Capture())
    if (row.find("\xEF\xBF\xBD") != std::string::npos || row.find("\xC3\xBF") != std::string::npos)
      return true;
  return false;
}

// The sample RADU.INI with `[caller] telnet` set to `telnet`.
void SetTelnet(const std::string& home, const std::string& telnet) {
  std::string ini = ReadFileBytes(home + "/RADU.INI");
  const size_t at = ini.find("\ntelnet = auto");
  ASSERT_NE(at, std::string::npos) << ini;
  ini.replace(at, 14, "\ntelnet = " + telnet);
  testing_support::WriteFileBytes(home + "/RADU.INI", ini);
}

void ChatThrough(const std::string& mode, const std::string& door_args,
                 const std::string& telnet = "auto") {
  TempDir work;
  const std::string home = work.File("chat"), node = work.File("node1");
  ASSERT_EQ(std::system((kBin + "/konverso --init " + home + " >/dev/null").c_str()), 0);
  SetTelnet(home, telnet);
  std::filesystem::create_directory(node);
  const int port = testing_support::FreeLocalPort();
  TmuxSession sysop(kBin + "/bbs_launcher " + mode + " " + std::to_string(port) + " " + node +
                        " -- " + kBin + "/konverso D --home " + home + " " + door_args,
                    node, 80, 28);
  ASSERT_TRUE(sysop.WaitFor("BBS: waiting for a caller"));
  TmuxSession caller("telnet 127.0.0.1 " + std::to_string(port), work.path(), 80, 25);

  ASSERT_TRUE(caller.WaitFor("KONVERSO Sysop-Chat"));
  ASSERT_TRUE(sysop.WaitFor("KONVERSO Sysop-Chat"));
  // The caller's name from the launcher's DOOR32.SYS on the chat screen.
  ASSERT_TRUE(sysop.WaitFor("Erika"));
  sysop.TypeText("hallo");
  sysop.SendKey("Enter");
  ASSERT_TRUE(caller.WaitFor("hallo"));
  // Each key travels at once: the client was told that the door echoes
  // and needs no go-ahead, whoever spoke telnet with it.
  caller.TypeText("tach");
  ASSERT_TRUE(sysop.WaitFor("tach"));
  caller.SendKey("Enter");
  EXPECT_FALSE(ShowsGarbage(caller));
  sysop.SendKey("Escape");
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);

  const std::string log = ReadFileBytes(home + "/CHAT.LOG");
  EXPECT_NE(log.find("\xB3 User  : Erika Muster\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("S: hallo\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("U: tach\r\n"), std::string::npos) << log;
  ASSERT_TRUE(caller.WaitFor("Connection closed"));
  // Where the launcher speaks telnet itself, nothing of the door's is a
  // telnet command: UTF-8 never has the byte 255.
  if (mode.ends_with("-plain")) {
    const std::string sent = ReadFileBytes(node + "/DOOR.OUT");
    EXPECT_NE(sent.find("KONVERSO"), std::string::npos);
    EXPECT_EQ(sent.find('\xFF'), std::string::npos);
  }
}

// Synchronet, Mystic, ENiGMA and the like: the socket in DOOR32.SYS.
TEST(LaunchRecipe, SocketDoorWithDoor32Sys) { ChatThrough("socket", "--dropfile %f"); }

// A BBS that speaks telnet itself and hands the door a socket of plain
// bytes: telnet = no is honoured on a socket too.
TEST(LaunchRecipe, SocketWithoutTelnet) { ChatThrough("socket-plain", "--dropfile %f", "no"); }

// ENiGMA's io: socket: the BBS listens, the door connects back, and the
// DOOR32.SYS's comm type 2 with handle -1 does not count against it. The
// bytes there are the caller's telnet, or plain where the BBS speaks it.
TEST(LaunchRecipe, ConnectBackWithTelnet) {
  ChatThrough("connect", "--dropfile %f --connect 127.0.0.1:%p");
}
TEST(LaunchRecipe, ConnectBackWithoutTelnet) {
  ChatThrough("connect-plain", "--dropfile %f --connect %p", "no");
}

// The caller on stdin and stdout, one end of a socket pair: telnet there.
TEST(LaunchRecipe, StdioOverASocketPair) { ChatThrough("socketpair", "--dropfile %f --stdio"); }

// The caller on plain pipes from a BBS that speaks telnet itself: plain
// bytes there (RADU.INI telnet = auto).
TEST(LaunchRecipe, StdioOverPipes) { ChatThrough("pipes", "--dropfile %f --stdio"); }

}  // namespace
