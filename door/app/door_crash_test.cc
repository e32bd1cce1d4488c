// Doors that die or end at the same moment: whatever happens, the counters
// file holds three numbers and the chat log whole lines, and no count of a
// finished run is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "door/app/main_sequence.h"
#include "door/testing/door_home.h"

namespace door {
namespace {

using testing_support::CrLfLines;
using testing_support::DoorHome;
using testing_support::SplitCrLf;

// Each run types these lines on both sides.
constexpr int kLinesPerRun = 6;
constexpr int kCharsPerRun = 3 * (10 + 10);  // the caller's space is not counted

// Runs one door in this process and leaves with its exit code. Called in a
// child; nothing of gtest's runs after it.
[[noreturn]] void DoorChild(const DoorHome& home, int start_fd = -1) {
  if (start_fd >= 0) {
    char go;
    if (::read(start_fd, &go, 1) != 1) ::_exit(99);
  }
  int code;
  {
    kit::TestDoor door(home.Options());
    for (int i = 0; i < 3; ++i) {
      door.script->LocalKeys("hallo welt\r").RemoteKeys("wie geht's?\r");
    }
    door.script->Local("\x1B");
    code = RunDoor(*door.kit, {"D"}, 1);
  }
  ::_exit(code);
}

int WaitExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

struct Totals {
  int64_t lines, chars, chats;
};

// The counters file must always be three CR LF lines of numbers.
Totals CheckedCounters(const DoorHome& home) {
  const std::string text = home.Read("CHAT.STA");
  const std::vector<std::string> lines = SplitCrLf(text);
  EXPECT_EQ(lines.size(), 3u) << text;
  EXPECT_TRUE(text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") << text;
  auto is_number = [](const std::string& l) {
    const size_t digits = l.rfind('-', 0) == 0 ? 1 : 0;
    return l.size() > digits && l.find_first_not_of("0123456789", digits) == std::string::npos;
  };
  for (const std::string& l : lines) EXPECT_TRUE(is_number(l)) << l;
  if (lines.size() != 3) return {};
  return {std::stoll(lines[0]), std::stoll(lines[1]), std::stoll(lines[2])};
}

struct LogCount {
  int headers = 0, chat_lines = 0;
};

// The chat log must hold whole lines only: headers of six lines and
// "S: " / "U: " lines as typed. A door killed in the middle of its append
// can leave the end of the file without its line end (the kernel stops a
// write at a page boundary); the next append takes that part back, so such
// a part is only ever the file's end, and what a header kept of itself
// then is whole lines.
LogCount CheckedLog(const DoorHome& home, bool killed_last = false) {
  LogCount count;
  std::string text = home.Read("CHAT.LOG");
  const size_t whole = text.rfind("\r\n");
  const size_t torn = whole == std::string::npos ? 0 : whole + 2;
  if (torn < text.size()) {
    EXPECT_TRUE(killed_last) << "a line without its end: " << text.substr(torn);
    text.resize(torn);
  }
  const std::vector<std::string> lines = SplitCrLf(text);
  const char* const kHeaderLines[] = {
      "\xB3 Sysop : ", "\xB3 User  : ", "\xB3 Datum : ", "\xB3 Zeit  : ", "\xC8\xCD"};
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l == "S: hallo welt" || l == "U: wie\xFFgeht's?") {
      ++count.chat_lines;
    } else if (l.rfind("\xC9\xCD", 0) == 0) {
      size_t kept = 0;
      while (kept < 5 && i + 1 < lines.size() && lines[i + 1].rfind(kHeaderLines[kept], 0) == 0) {
        ++kept;
        ++i;
      }
      if (kept == 5) ++count.headers;
      // A header cut short ends where its writer died: the next line
      // begins a record of another run, or the file ends.
      if (kept < 5 && i + 1 < lines.size()) {
        const std::string& next = lines[i + 1];
        EXPECT_TRUE(next.rfind("\xC9\xCD", 0) == 0) << "a header cut short before: " << next;
      }
    } else {
      ADD_FAILURE() << "line " << i << " is no whole line: " << l;
    }
  }
  return count;
}

TEST(DoorCrash, KilledAtAnyMomentLeavesWholeFiles) {
  DoorHome home;
  home.Write("CHAT.STA", CrLfLines({"0", "0", "0"}));

  // How long one whole run takes here (the middle of three: the first is
  // often slower, a busy machine makes any one slow), so that the kills
  // spread over all of a run and some runs end before theirs.
  std::vector<int64_t> runs_us;
  pid_t pid;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    pid = ::fork();
    if (pid == 0) DoorChild(home);
    ASSERT_EQ(WaitExit(pid), 0);
    runs_us.push_back(std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count());
  }
  std::sort(runs_us.begin(), runs_us.end());
  const int64_t run_us = runs_us[1];
  int finished = 3;

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE(::testing::Message() << "seed " << seed << ", a run takes " << run_us << " us");
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int64_t> moment(0, run_us * 2);
  int killed = 0;
  for (int i = 0; i < 200; ++i) {
    pid = ::fork();
    if (pid == 0) DoorChild(home);
    std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
    ::kill(pid, SIGKILL);
    const int code = WaitExit(pid);
    if (code == 0) ++finished;
    if (code == -SIGKILL) ++killed;
    ASSERT_TRUE(code == 0 || code == -SIGKILL) << "exit " << code;

    const Totals totals = CheckedCounters(home);
    const LogCount log = CheckedLog(home, code == -SIGKILL);
    // A run killed after its counters were replaced counts too, so the
    // chats lie between the finished runs and all runs.
    ASSERT_GE(totals.chats, finished);
    ASSERT_LE(totals.chats, i + 4);
    ASSERT_EQ(totals.lines, totals.chats * kLinesPerRun);
    ASSERT_EQ(totals.chars, totals.chats * kCharsPerRun);
    ASSERT_GE(log.headers, totals.chats);
    ASSERT_GE(log.chat_lines, totals.lines);
  }
  // The kills must have hit runs, and some runs must have ended.
  EXPECT_GT(killed, 20);
  EXPECT_GT(finished, 3);
}

TEST(DoorCrash, TwoDoorsEndingTogetherLoseNoCount) {
  DoorHome home;
  home.Write("CHAT.STA", CrLfLines({"5", "7", "9"}));
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    pid_t pids[2];
    for (pid_t& pid : pids) {
      pid = ::fork();
      if (pid == 0) {
        ::close(start[1]);
        DoorChild(home, start[0]);
      }
    }
    ::close(start[0]);
    // Both doors start (and so end) at the same moment.
    ASSERT_EQ(::write(start[1], "gg", 2), 2);
    ::close(start[1]);
    for (pid_t pid : pids) ASSERT_EQ(WaitExit(pid), 0);
  }
  const Totals totals = CheckedCounters(home);
  EXPECT_EQ(totals.lines, 5 + 2 * kRounds * kLinesPerRun);
  EXPECT_EQ(totals.chars, 7 + 2 * kRounds * kCharsPerRun);
  EXPECT_EQ(totals.chats, 9 + 2 * kRounds);
  const LogCount log = CheckedLog(home);
  EXPECT_EQ(log.headers, 2 * kRounds);
  EXPECT_EQ(log.chat_lines, 2 * kRounds * kLinesPerRun);
}

}  // namespace
}  // namespace door
