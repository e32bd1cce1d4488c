// The built door on a copy of the sample configuration, as a BBS would
// have it: the sysop at the door's own terminal, the caller dialling in
// with the real telnet client; what both see and the files left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "testing/sample_home.h"
#include "testing/service.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::SampleHome;
using testing_support::TmuxSession;

const std::string kDoor = std::string(KONVERSO_BINARY_DIR) + "/konverso";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines) {
    if (l.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(DoorEndToEnd, PageAcceptedChatAndEsc) {
  SampleHome home;
  const int port = testing_support::FreeLocalPort();
  TmuxSession sysop(
      kDoor + " --home " + home.dir.path() + " --listen 127.0.0.1:" + std::to_string(port),
      home.dir.path(), 80, 28);
  ASSERT_TRUE(sysop.WaitFor("Waiting for a caller"));
  TmuxSession caller("telnet 127.0.0.1 " + std::to_string(port), home.dir.path(), 80, 25);

  // The page screen, then the reason.
  ASSERT_TRUE(caller.WaitFor("Worum geht es?"));
  ASSERT_TRUE(sysop.WaitFor("Worum geht es?"));
  caller.TypeText("Hallo Sysop");
  caller.SendKey("Enter");
  ASSERT_TRUE(sysop.WaitFor("Press C to Chat"));
  ASSERT_TRUE(caller.WaitFor("Ich rufe den Sysop"));
  sysop.TypeText("c");

  // The chat screen of template 1 on both sides.
  ASSERT_TRUE(caller.WaitFor("KONVERSO Sysop-Chat"));
  ASSERT_TRUE(sysop.WaitFor("KONVERSO Sysop-Chat"));
  // Each key once the door shows what the last one did: a key that comes
  // while the door handles one is dropped.
  sysop.TypeText("hallo du");
  ASSERT_TRUE(sysop.WaitFor("hallo du"));
  sysop.SendKey("Enter");
  ASSERT_TRUE(testing_support::WaitForFile(home.dir.File("CHAT.LOG"), "S: hallo du"));
  ASSERT_TRUE(caller.WaitFor("hallo du"));
  caller.TypeText("hru");
  ASSERT_TRUE(sysop.WaitFor("hru"));
  caller.TypeText(" ");
  ASSERT_TRUE(sysop.WaitFor("how are you"));
  caller.SendKey("Enter");
  ASSERT_TRUE(testing_support::WaitForFile(home.dir.File("CHAT.LOG"), "U: hru"));
  sysop.SendKey("Escape");
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);

  const std::vector<std::string> log = Lines(ReadFileBytes(home.dir.File("CHAT.LOG")));
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[1], "\xB3 Sysop : Sysop");
  EXPECT_EQ(log[6], "S: hallo du");
  EXPECT_EQ(log[7], "U: hru\xFF");
  // 8 characters of the sysop's and 3 of the caller's (the space is not
  // counted); one run.
  EXPECT_EQ(ReadFileBytes(home.dir.File("CHAT.STA")), "2\r\n11\r\n1\r\n");
  const std::vector<std::string> system_log = Lines(ReadFileBytes(home.dir.File("SYSTEM.LOG")));
  EXPECT_TRUE(Contains(system_log, "\xB3 KONVERSO: Pagegrund : Hallo Sysop"));
  EXPECT_TRUE(Contains(system_log, "\xB3 KONVERSO - EXiT WiTHoUT ANY ERRoRS"));
}

// What callers said is not for the other users of the machine, whatever
// the umask; a file the sysop already has keeps the mode given to it.
TEST(DoorEndToEnd, TheFilesTheDoorCreatesHaveNoAccessForOthers) {
  SampleHome home;
  testing_support::WriteFileBytes(home.dir.File("SYSTEM.LOG"), "");
  std::filesystem::permissions(home.dir.File("SYSTEM.LOG"), std::filesystem::perms(0644));
  TmuxSession sysop("umask 0; " + kDoor + " D --home " + home.dir.path() + " --local",
                    home.dir.path(), 80, 28);
  ASSERT_TRUE(sysop.WaitFor("KONVERSO Sysop-Chat"));
  sysop.TypeText("hallo");
  ASSERT_TRUE(sysop.WaitFor("hallo"));
  sysop.SendKey("Enter");
  ASSERT_TRUE(testing_support::WaitForFile(home.dir.File("CHAT.LOG"), "S: hallo"));
  sysop.SendKey("Escape");
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);
  auto mode = [&](const char* name) {
    return static_cast<int>(std::filesystem::status(home.dir.File(name)).permissions());
  };
  EXPECT_EQ(mode("CHAT.LOG"), 0640);
  EXPECT_EQ(mode("CHAT.STA"), 0640);
  EXPECT_EQ(mode("SYSTEM.LOG"), 0644);
}

// Under umask 0, a whole round: --init makes the program directory, the
// door runs a chat in it, tallier counts it. Nothing any of them made can
// be written by another user (who could otherwise rewrite RADU.INI's
// commands or a template), and what holds chats is not for others to read.
TEST(DoorEndToEnd, UnderUmaskZeroNothingTheProgramsMakeIsOthersToWrite) {
  testing_support::TempDir parent;
  ::chmod(parent.path().c_str(), 0755);
  const std::string home = parent.File("chat");
  ASSERT_EQ(std::system(("umask 0; " + kDoor + " --init " + home + " >/dev/null").c_str()), 0);
  {
    TmuxSession sysop("umask 0; " + kDoor + " D --home " + home + " --local", home, 80, 28);
    ASSERT_TRUE(sysop.WaitFor("KONVERSO Sysop-Chat"));
    sysop.TypeText("hallo");
    ASSERT_TRUE(sysop.WaitFor("hallo"));
    sysop.SendKey("Enter");
    ASSERT_TRUE(testing_support::WaitForFile(home + "/CHAT.LOG", "S: hallo"));
    sysop.SendKey("Escape");
    EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);
  }
  {
    TmuxSession tallier("umask 0; " KONVERSO_BINARY_DIR "/tallier; echo tallier-exit=$?; sleep 60",
                        home, 80, 25, {"LANG=C.UTF-8"});
    ASSERT_TRUE(tallier.WaitFor("tallier-exit=0"));
  }
  const std::set<std::string> private_files = {"CHAT.LOG", "CHATARCH.LOG", "SYSTEM.LOG", "CHAT.STA",
                                               "CHATSTAT.DAT"};
  std::set<std::string> seen;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home)) {
    struct stat st;
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    const std::string name = e.path().filename().string();
    seen.insert(name);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u) << e.path() << " can be written by others";
    if (private_files.contains(name)) {
      EXPECT_EQ(st.st_mode & S_IROTH, 0u) << e.path() << " can be read by others";
    }
  }
  for (const char* made : {"CHAT.LOG", "CHATARCH.LOG", "CHAT.STA", "CHATSTAT.DAT", "CHATSTAT.ANS"})
    EXPECT_TRUE(seen.contains(made)) << made << " was not made";
}

// What the screen shows on this end is checked in-process; here the
// program's exit code and the files of a real run.
TEST(DoorEndToEnd, MissingConfigurationEndsWithItsErrorAndWritesNothing) {
  SampleHome home;
  std::filesystem::remove(home.dir.File("KONVERSO.CFG"));
  TmuxSession sysop(kDoor + " D --home " + home.dir.path() + " --local", home.dir.path(), 80, 28);
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 2);
  const std::vector<std::string> system_log = Lines(ReadFileBytes(home.dir.File("SYSTEM.LOG")));
  ASSERT_EQ(system_log.size(), 4u);
  EXPECT_NE(system_log[2].find("\xB3 KONVERSO: Lesefehler bei Datei KONVERSO.CFG !!!"),
            std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home.dir.File("CHAT.LOG")));
  EXPECT_FALSE(std::filesystem::exists(home.dir.File("CHAT.STA")));
}

// A chat log that can no longer be written ends the door with the DOS error
// number; the line saying why stands on its own below the door's screen,
// where the sysop's prompt comes back, not in the middle of the chat.
TEST(DoorEndToEnd, IoFailureInTheChatIsReportedBelowTheScreen) {
  SampleHome home;
  std::filesystem::create_directory(home.dir.File("logs"));
  {
    std::string cfg = ReadFileBytes(home.dir.File("KONVERSO.CFG"));
    testing_support::WriteFileBytes(home.dir.File("KONVERSO.CFG"),
                                    cfg + "LOGFILE   =   logs/CHAT.LOG\r\n");
  }
  TmuxSession sysop(kDoor + " D --home " + home.dir.path() + " --local", home.dir.path(), 80, 28);
  ASSERT_TRUE(sysop.WaitFor("KONVERSO Sysop-Chat"));
  std::filesystem::remove_all(home.dir.File("logs"));
  sysop.TypeText("hallo");
  sysop.SendKey("Enter");
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 3);
  ASSERT_TRUE(sysop.WaitFor("(error 3)"));
  bool reported = false;
  for (const std::string& row : sysop.Capture()) {
    if (row.find("hallo") != std::string::npos) {
      EXPECT_EQ(row.find("konverso:"), std::string::npos) << row;
    }
    if (row.find("(error 3)") != std::string::npos) {
      EXPECT_EQ(row.rfind("konverso: ", 0), 0u) << row;
      reported = true;
    }
  }
  EXPECT_TRUE(reported);
}

}  // namespace
