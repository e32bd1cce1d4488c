// The kit demo in a real terminal, listening for a caller; the caller is the
// real telnet client in a second pane of the same window.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::TempDir;
using testing_support::TmuxSession;

const std::string kDemo = std::string(KONVERSO_BINARY_DIR) + "/kit_demo";

std::vector<std::string> DoorRows(TmuxSession& tmux, int pane) {
  std::vector<std::string> rows = tmux.Capture(pane);
  rows.resize(25);
  return rows;
}

TEST(KitEndToEnd, SysopAndTelnetCallerSeeTheSameScreenAndOnlyTheSysopRunsHooks) {
  TempDir home;
  const std::string port = std::to_string(testing_support::FreeLocalPort());
  TmuxSession tmux(kDemo + " --home " + home.path() + " --listen 127.0.0.1:" + port, home.path(),
                   80, 56, {"LANG=C.UTF-8"});
  ASSERT_TRUE(tmux.WaitFor("Waiting for a caller", 0));
  const int caller = tmux.SplitPane("telnet 127.0.0.1 " + port, home.path());
  ASSERT_TRUE(tmux.WaitFor("KIT DEMO", caller));
  ASSERT_TRUE(tmux.WaitFor("KIT DEMO", 0));

  tmux.TypeText("sy", 0);
  tmux.TypeText("ab", caller);
  ASSERT_TRUE(tmux.WaitFor("caller:ab", 0));
  ASSERT_TRUE(tmux.WaitFor("sysop: sy", caller));

  // Alt-T from the sysop runs the hook; the same bytes from the caller
  // arrive as an ordinary extended key (0, scan code 20).
  tmux.SendKey("M-t", 0);
  ASSERT_TRUE(tmux.WaitFor("hooks run: 1", caller));
  tmux.SendKey("M-t", caller);
  ASSERT_TRUE(tmux.WaitFor("caller:ab<00><14>", 0));
  EXPECT_TRUE(tmux.WaitFor("hooks run: 1", 0));

  ASSERT_TRUE(tmux.WaitFor("caller:ab<00><14>", caller));
  EXPECT_EQ(DoorRows(tmux, 0), DoorRows(tmux, caller));
  // The five bytes 255 the door drew are five blanks at the client.
  EXPECT_EQ(DoorRows(tmux, caller)[1], "blank255[     ]");
  // The status line is the sysop's alone, under the door's screen.
  EXPECT_TRUE(tmux.WaitFor("min left", 0));
  for (const std::string& row : tmux.Capture(caller))
    EXPECT_EQ(row.find("min left"), std::string::npos);

  tmux.SendKey("Escape", 0);
  EXPECT_EQ(tmux.WaitExit(0), 0);
  EXPECT_GE(tmux.WaitExit(caller), 0);  // the client saw the line close
  const std::string log = testing_support::ReadFileBytes(home.File("SYSTEM.LOG"));
  EXPECT_NE(log.find("] kit demo ended\r\n"), std::string::npos) << log;
}

TEST(KitEndToEnd, TheCallerHangingUpEndsTheDoorWithCarrierLost) {
  TempDir home;
  const std::string port = std::to_string(testing_support::FreeLocalPort());
  TmuxSession tmux(kDemo + " --home " + home.path() + " --listen " + port, home.path(), 80, 56,
                   {"LANG=C.UTF-8"});
  ASSERT_TRUE(tmux.WaitFor("Waiting for a caller", 0));
  const int caller = tmux.SplitPane("telnet 127.0.0.1 " + port, home.path());
  ASSERT_TRUE(tmux.WaitFor("KIT DEMO", caller));
  // The telnet client's escape character, then its quit command.
  tmux.SendKey("C-]", caller);
  ASSERT_TRUE(tmux.WaitFor("telnet>", caller));
  tmux.TypeText("quit", caller);
  tmux.SendKey("Enter", caller);
  EXPECT_EQ(tmux.WaitExit(0), 0);
  const std::string log = testing_support::ReadFileBytes(home.File("SYSTEM.LOG"));
  EXPECT_NE(log.find("] Carrier lost.\r\n"), std::string::npos) << log;
}

struct EndSignal {
  const char* name;
  int number;
};

class KitSignals : public ::testing::TestWithParam<EndSignal> {};

// A signal ends the door through its closing path: logged, and the
// terminal is back in its cooked mode for the shell.
TEST_P(KitSignals, EndTheDoorInOrderAndRestoreTheTerminal) {
  TempDir home;
  TmuxSession tmux("exec sh -c '" + kDemo + " --local --home " + home.path() +
                       "; echo exit=$?; stty -a > " + home.File("stty.txt") + "; sleep 30'",
                   home.path(), 80, 27, {"LANG=C.UTF-8"});
  ASSERT_TRUE(tmux.WaitFor("KIT DEMO", 0));
  // The demo leaves its process id in its directory.
  const int pid = std::atoi(testing_support::ReadFileBytes(home.File("KIT_DEMO.PID")).c_str());
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, GetParam().number), 0);
  ASSERT_TRUE(tmux.WaitFor("exit=0", 0));
  for (int i = 0; i < 100 && testing_support::ReadFileBytes(home.File("stty.txt")).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string stty = testing_support::ReadFileBytes(home.File("stty.txt"));
  EXPECT_NE(stty.find(" icanon"), std::string::npos) << stty;
  EXPECT_NE(stty.find(" echo"), std::string::npos) << stty;
  const std::string log = testing_support::ReadFileBytes(home.File("SYSTEM.LOG"));
  EXPECT_NE(log.find("] Ended by SIG" + std::string(GetParam().name) + ".\r\n"), std::string::npos)
      << log;
}

INSTANTIATE_TEST_SUITE_P(Signals, KitSignals,
                         ::testing::Values(EndSignal{"TERM", 15}, EndSignal{"HUP", 1},
                                           EndSignal{"INT", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
