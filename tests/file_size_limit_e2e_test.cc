// The three programs under a file-size limit (prlimit --fsize, as ulimit -f
// or a quota sets it) that one of their writes crosses: the write fails as
// a write fault, each ends with that error's number, the file is whole
// lines as before, and the terminal is back in its own mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/template_record.h"
#include "layouter/editor_test_rig.h"
#include "tallier/test_fixtures.h"
#include "testing/sample_home.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TmuxSession;
using testing_support::WriteFileBytes;

const std::string kBin = KONVERSO_BINARY_DIR;
constexpr int kLimit = 2048;  // bytes a file of the program may grow to
constexpr int kWriteFault = 101;

// `command` under the limit, then what stty says of the terminal it left;
// the pane's exit status is the program's.
std::string Limited(const std::string& command) {
  return "prlimit --fsize=" + std::to_string(kLimit) + " -- " + command +
         "; rc=$?; if stty -a | grep -qw -e -icanon -e -echo; then echo terminal: raw;"
         " else echo terminal: restored; fi; exit $rc";
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A chat log near the limit: the header of the next chat crosses it.
TEST(FileSizeLimitE2E, TheDoorEndsWithAWriteFaultAndTheLogKeepsWholeLines) {
  testing_support::SampleHome home;
  std::string before;
  while (before.size() < kLimit - 150) before += "S: " + std::string(75, 'x') + "\r\n";
  WriteFileBytes(home.dir.File("CHAT.LOG"), before);
  TmuxSession sysop(Limited(kBin + "/konverso D --home " + home.dir.path() + " --local"),
                    home.dir.path(), 80, 28);
  EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), kWriteFault);
  EXPECT_TRUE(sysop.WaitFor("terminal: restored"));
  EXPECT_TRUE(sysop.WaitFor("(error 101)"));
  EXPECT_EQ(ReadFileBytes(home.dir.File("CHAT.LOG")), before);
  const std::string system_log = ReadFileBytes(home.dir.File("SYSTEM.LOG"));
  ASSERT_FALSE(system_log.empty());
  EXPECT_EQ(system_log.substr(system_log.size() - 2), "\r\n");
}

// 23 callers make a CHATSTAT.DAT of 5,934 bytes: the replace fails, the
// counts and the log stay as they were, no temporary file stays.
TEST(FileSizeLimitE2E, TallierEndsWithAWriteFaultAndKeepsTheLog) {
  testing_support::TempDir dir;
  WriteFileBytes(dir.File("CHATSTAT.CFG"), "LOGFILE       CHAT.LOG\r\nLOESCHE       J\r\n");
  std::string log;
  for (int i = 0; i < 40; ++i)
    log += testing_support::HeaderBlock("Anrufer " + std::to_string(i % 23));
  WriteFileBytes(dir.File("CHAT.LOG"), log);
  const std::string counts = testing_support::StatRecord("Anrufer 1", 7);
  WriteFileBytes(dir.File("CHATSTAT.DAT"), counts);
  TmuxSession tmux(Limited(kBin + "/tallier"), dir.path(), 80, 25, {"LANG=C.UTF-8"});
  EXPECT_EQ(tmux.WaitExit(), kWriteFault);
  EXPECT_TRUE(tmux.WaitFor("terminal: restored"));
  EXPECT_EQ(ReadFileBytes(dir.File("CHAT.LOG")), log);
  EXPECT_EQ(ReadFileBytes(dir.File("CHATSTAT.DAT")), counts);
  EXPECT_EQ(Entries(dir.path()),
            (std::vector<std::string>{"CHAT.LOG", "CHATSTAT.CFG", "CHATSTAT.DAT"}));
}

// 50 records are 2,450 bytes: EXiT AND SAVE fails and TEMPLATE.CTL stays.
TEST(FileSizeLimitE2E, LayouterEndsWithAWriteFaultAndKeepsTheTemplates) {
  testing_support::TempDir dir;
  const std::string original = common::EncodeTemplateRecord(layouter::MakeRecord(1, 2, "ALT.ANS"));
  WriteFileBytes(dir.File("TEMPLATE.CTL"), original);
  TmuxSession tmux(Limited(kBin + "/layouter"), dir.path(), 80, 26, {"LC_ALL=C.UTF-8"});
  ASSERT_TRUE(tmux.WaitFor("LAYOUTER V.1.0"));
  for (int i = 0; i < 20; ++i) tmux.SendKey("Down");
  ASSERT_TRUE(tmux.WaitFor("Beendet den Editor"));
  tmux.SendKey("Enter");
  EXPECT_EQ(tmux.WaitExit(), kWriteFault);
  EXPECT_TRUE(tmux.WaitFor("terminal: restored"));
  EXPECT_TRUE(tmux.WaitFor("(error 101)"));
  EXPECT_EQ(ReadFileBytes(dir.File("TEMPLATE.CTL")), original);
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"TEMPLATE.CTL"});
}

}  // namespace
