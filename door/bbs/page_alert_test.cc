// The page alert with real programs: words split without a shell, what a
// caller typed arriving as plain data, nothing of the door's inherited, and
// failures that are lines, not ends.
#include "door/bbs/page_alert.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "testing/temp_dir.h"

namespace kit {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

TEST(PageAlert, WordsAreSplitLikeAShellWouldButNothingIsExpanded) {
  const struct {
    const char* text;
    std::vector<std::string> words;
  } cases[] = {
      {"  notify-send   Page  ", {"notify-send", "Page"}},
      {"sh -c 'echo \"$1\" | mail -s Page sysop' alert",
       {"sh", "-c", "echo \"$1\" | mail -s Page sysop", "alert"}},
      {"a\\ b \"c d\" 'e\\f' \"g\\\"h\" ''", {"a b", "c d", "e\\f", "g\"h", ""}},
      {"$(touch x) `id` ~ *", {"$(touch", "x)", "`id`", "~", "*"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_TRUE(SplitCommandWords(c.text, &words, &error)) << c.text;
    EXPECT_EQ(words, c.words) << c.text;
  }
  std::vector<std::string> words;
  std::string error;
  EXPECT_FALSE(SplitCommandWords("sh -c 'echo", &words, &error));
  EXPECT_NE(error.find("' is not closed"), std::string::npos);
}

// Waits until the alert ended and returns what Reap() said.
std::vector<std::string> WaitReaped(PageAlert& alert) {
  std::vector<std::string> lines;
  for (int i = 0; i < 1000 && alert.running() > 0; ++i) {
    for (std::string& l : alert.Reap()) lines.push_back(std::move(l));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(alert.running(), 0u);
  return lines;
}

TEST(PageAlert, TheReasonReachesTheCommandAsPlainData) {
  TempDir tmp;
  const std::string out = tmp.File("out");
  const std::string reason =
      "$(touch " + tmp.File("x") + "); rm -rf ~ `touch " + tmp.File("y") + "` \"'\\";
  const std::string command =
      "sh -c 'printf \"[%s]\\n\" \"$@\" \"$KONVERSO_NODE\" \"$KONVERSO_CALLER\" "
      "\"$KONVERSO_REASON\" > " +
      out + "; test -e /proc/$$/fd/37 && echo leaked >> " + out + "; read x && echo stdin >> " +
      out + "; exit 0' alert";
  // A descriptor of the door's that is not close-on-exec, as the BBS's
  // socket is.
  ASSERT_EQ(::dup2(1, 37), 37);
  PageAlert alert;
  std::string error;
  ASSERT_TRUE(alert.Start(command, 7, "Hans Müller", reason, &error)) << error;
  ::close(37);
  EXPECT_TRUE(WaitReaped(alert).empty());
  const std::string want = "[" + reason + "]\n";
  // Arguments, then the environment; no "leaked", no "stdin".
  EXPECT_EQ(ReadFileBytes(out), "[7]\n[Hans Müller]\n" + want + "[7]\n[Hans Müller]\n" + want);
  EXPECT_NE(::access(tmp.File("x").c_str(), F_OK), 0);
  EXPECT_NE(::access(tmp.File("y").c_str(), F_OK), 0);
}

TEST(PageAlert, AFailureIsALineAndNothingWaitsForTheCommand) {
  PageAlert alert;
  std::string error;
  EXPECT_FALSE(alert.Start("/no/such/program --now", 1, "a", "b", &error));
  EXPECT_EQ(error, "cannot start /no/such/program: No such file or directory");
  EXPECT_FALSE(alert.Start("   ", 1, "a", "b", &error));
  EXPECT_FALSE(alert.Start("sh -c 'exit", 1, "a", "b", &error));

  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(alert.Start("sh -c 'sleep 0.3; exit 3'", 1, "a", "b", &error)) << error;
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));
  EXPECT_EQ(alert.running(), 1u);
  EXPECT_EQ(WaitReaped(alert),
            (std::vector<std::string>{"Page alert: sh ended with exit code 3."}));
}

// Whether the process is gone (or a zombie that only waits for its reaper)
// within a few seconds: a SIGKILL is sent at once but takes effect when the
// process is next scheduled, which on a loaded machine is not right away.
bool Gone(const std::string& pid_file) {
  const std::string pid = ReadFileBytes(pid_file);
  EXPECT_FALSE(pid.empty());
  const std::string stat_path = "/proc/" + pid.substr(0, pid.find('\n')) + "/stat";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    const std::string stat = ReadFileBytes(stat_path);
    const size_t paren = stat.rfind(')');
    if (stat.empty() || (paren != std::string::npos && stat.substr(paren + 2, 1) == "Z"))
      return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Waits until the file holds a whole line (the command wrote its pid).
void WaitLine(const std::string& path) {
  for (int i = 0; i < 1000 && ReadFileBytes(path).find('\n') == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A command that hangs, one that ignores SIGTERM and one that left a
// process in the background: after the timeout, or at the door's end,
// nothing of any of them runs on, and the system log says so.
TEST(PageAlert, AHangingCommandAndItsWholeGroupEnd) {
  TempDir tmp;
  const std::string looping = tmp.File("looping"), deaf = tmp.File("deaf"), left = tmp.File("left");
  PageAlert alert(1000);
  std::string error;
  ASSERT_TRUE(alert.Start("sh -c 'yes > /dev/null & echo $! > " + looping + "; wait' loop", 1, "a",
                          "b", &error))
      << error;
  const auto t0 = std::chrono::steady_clock::now();
  WaitLine(looping);
  std::vector<std::string> lines = WaitReaped(alert);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
  EXPECT_EQ(lines,
            std::vector<std::string>{"Page alert: sh still ran after 1 second and was ended."});
  EXPECT_TRUE(Gone(looping));

  alert.set_timeout_ms(60000);
  ASSERT_TRUE(alert.Start("sh -c 'trap \"\" TERM; sleep 1000 & echo $! > " + deaf + "; wait' deaf",
                          1, "a", "b", &error));
  ASSERT_TRUE(alert.Start("sh -c 'sleep 1000 & echo $! > " + left + "' left", 1, "a", "b", &error));
  WaitLine(deaf);
  WaitLine(left);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(alert.Reap().empty());
  EXPECT_EQ(alert.running(), 2u);  // the second one's sleep still runs
  EXPECT_GE(alert.MsUntilNext(), 0);
  EXPECT_EQ(alert.EndAll(), (std::vector<std::string>{
                                "Page alert: sh still ran at the door's end and was ended.",
                                "Page alert: sh still ran at the door's end and was ended."}));
  EXPECT_EQ(alert.running(), 0u);
  EXPECT_TRUE(Gone(deaf));
  EXPECT_TRUE(Gone(left));
}

}  // namespace
}  // namespace kit
