/*
 * Tests the verdicts on records held in memory, then the text form, then the real file in a
 * temporary directory. Every time is passed in as fixed seconds, so no verdict depends on the
 * clock. The last two tests fork children that write one file as separate doors would: the first
 * shows that the lock loses no count, the second that SIGKILL in mid-update leaves only whole
 * lines.
 */
#include "door/paging/page_limits.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace door {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

constexpr int64_t kNow = 1'800'000'000;
// A call on node 1 whose time runs out in an hour.
const PageCall kCall{"Hans", 1, 7, kNow / 60 + 60};

TEST(PageLimits, WhatTheRulesSayOfAPage) {
  // Matches kCall in node, calls and end of time, so it is the same call until a case changes one
  // of them. The page is 300 seconds old: a cooldown of 10 minutes leaves 5 to wait, and one of 5
  // minutes is over at exactly that second.
  const PageRecord two_pages_ago_5min{kNow - 300, 1, 7, kCall.time_end, 2, "Hans"};
  struct Case {
    std::string name;
    std::vector<PageRecord> records;
    PageCall call;
    PageLimitRule rule;
    PageVerdict::Kind kind;
    int pages;
    int wait_minutes;
  } cases[] = {
      {"no page yet", {}, kCall, {2, 10}, PageVerdict::Kind::kAllowed, 0, 0},
      {"under the cap", {two_pages_ago_5min}, kCall, {3, 0}, PageVerdict::Kind::kAllowed, 2, 0},
      {"at the cap", {two_pages_ago_5min}, kCall, {2, 0}, PageVerdict::Kind::kTooMany, 2, 0},
      {"the cap before the cooldown",
       {two_pages_ago_5min},
       kCall,
       {2, 10},
       PageVerdict::Kind::kTooMany,
       2,
       5},
      {"in the cooldown", {two_pages_ago_5min}, kCall, {0, 10}, PageVerdict::Kind::kTooSoon, 2, 5},
      {"the cooldown over", {two_pages_ago_5min}, kCall, {0, 5}, PageVerdict::Kind::kAllowed, 2, 0},
      {"a part minute counts whole",
       {{kNow - 61, 1, 7, kCall.time_end, 1, "Hans"}},
       kCall,
       {0, 3},
       PageVerdict::Kind::kTooSoon,
       1,
       2},
      {"the time counted down in the same call",
       {two_pages_ago_5min},
       {"Hans", 1, 7, kCall.time_end + 1},
       {2, 0},
       PageVerdict::Kind::kTooMany,
       2,
       0},
      {"a new call: other time left",
       {two_pages_ago_5min},
       {"Hans", 1, 7, kCall.time_end + 90},
       {2, 0},
       PageVerdict::Kind::kAllowed,
       0,
       0},
      {"a new call: another count of calls",
       {two_pages_ago_5min},
       {"Hans", 1, 8, kCall.time_end},
       {2, 0},
       PageVerdict::Kind::kAllowed,
       0,
       0},
      {"another node is another call",
       {two_pages_ago_5min},
       {"Hans", 2, 7, kCall.time_end},
       {2, 0},
       PageVerdict::Kind::kAllowed,
       0,
       0},
      {"but the cooldown holds on every node",
       {two_pages_ago_5min},
       {"Hans", 2, 7, kCall.time_end},
       {2, 10},
       PageVerdict::Kind::kTooSoon,
       0,
       5},
      {"no time left known: every run a call",
       {{kNow - 300, 1, 7, 0, 2, "Hans"}},
       {"Hans", 1, 7, 0},
       {2, 0},
       PageVerdict::Kind::kAllowed,
       0,
       0},
      {"another caller",
       {two_pages_ago_5min},
       {"Anna", 1, 7, kCall.time_end},
       {2, 10},
       PageVerdict::Kind::kAllowed,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PageVerdict v = JudgePage(c.records, c.call, c.rule, kNow);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.pages, c.pages);
    // The wait is compared for kTooSoon alone. It rounds up: 61 seconds into a cooldown of 3
    // minutes, 180 - 61 = 119 seconds remain, which must be told as 2 minutes.
    if (c.kind == PageVerdict::Kind::kTooSoon) {
      EXPECT_EQ(v.wait_minutes, c.wait_minutes);
    }
  }
}

TEST(PageLimits, TheFileReadsBackAndPassesOverWhatIsNotOurs) {
  // The second name holds control bytes and a ^, which must survive the escaping, and ends in
  // numbers, which must stay in the name and not be read as fields.
  const std::vector<PageRecord> records = {{kNow, 1, 7, 123, 2, "Hans M\x94ller"},
                                           {kNow - 5, 12, 0, 0, 1, "Eve\t^\x1b[2J 1 2 3"}};
  const std::string text = FormatPageRecords(records);
  for (char c : text) ASSERT_FALSE(static_cast<unsigned char>(c) < 32 && c != '\r' && c != '\n');
  EXPECT_EQ(ParsePageRecords(text), records);
  // One line has too few fields, the last has five numbers but no name. Both are dropped without
  // harm to the records between them.
  EXPECT_EQ(ParsePageRecords("garbage\n1 2 3\n" + text + "1 2 3 4 5\n"), records);
}

TEST(PageLimits, ARecordedPageCountsAndTheNextIsJudgedByIt) {
  TempDir dir;
  const std::string path = dir.File("PAGING.DAT");
  const PageLimitRule rule{2, 0};
  EXPECT_TRUE(CheckPageLimits(path, kCall, rule, kNow).allowed());
  EXPECT_FALSE(std::filesystem::exists(path));  // looking creates nothing
  EXPECT_TRUE(RecordPage(path, kCall, rule, kNow).allowed());
  EXPECT_TRUE(RecordPage(path, kCall, rule, kNow + 60).allowed());
  // A refused page is not counted, so pages stays at 2.
  const PageVerdict third = RecordPage(path, kCall, rule, kNow + 120);
  EXPECT_EQ(third.kind, PageVerdict::Kind::kTooMany);
  EXPECT_EQ(third.pages, 2);
  EXPECT_EQ(CheckPageLimits(path, kCall, rule, kNow + 120).kind, PageVerdict::Kind::kTooMany);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A caller long gone is no longer kept.
  RecordPage(path, {"Anna", 2, 1, (kNow + 120) / 60 + 5}, rule, kNow + 120);
  // A day later the calls of Hans and Anna have run out of time and the rule has no cooldown, so
  // neither record can change a verdict. Otto's page was just made and stays, though his end of
  // time is unknown.
  RecordPage(path, {"Otto", 3, 1, 0}, rule, kNow + 24 * 3600);
  const std::vector<PageRecord> left = ParsePageRecords(ReadFileBytes(path));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].caller, "Otto");
}

// Doors on four nodes counting pages of one caller at the same moment: not
// one page is lost.
TEST(PageLimits, ConcurrentPagesAreAllCounted) {
  TempDir dir;
  const std::string path = dir.File("PAGING.DAT");
  constexpr int kDoors = 4, kEach = 40;
  // The cap lies far above the 4 * 40 = 160 pages made, so none is refused and the total must be
  // exact.
  const PageLimitRule rule{1000, 0};
  std::vector<pid_t> kids;
  for (int i = 0; i < kDoors; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int n = 0; n < kEach; ++n) RecordPage(path, kCall, rule, kNow + n);
      ::_exit(0);
    }
    kids.push_back(pid);
  }
  for (pid_t pid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(CheckPageLimits(path, kCall, rule, kNow).pages, kDoors * kEach);
}

// A door killed at any moment of its update leaves the old file or the new
// one, each whole; what it left beside it is cleared by the next door.
TEST(PageLimits, AKillAtAnyMomentLeavesTheFileWhole) {
  TempDir dir;
  const std::string path = dir.File("PAGING.DAT");
  const PageLimitRule rule{0, 60};
  std::mt19937 rng(7);
  int64_t last_pages = 0;
  for (int round = 0; round < 30; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ready[0]);
      // Many callers, so the file is long enough to be cut in the middle.
      for (int n = 0;; ++n) {
        RecordPage(path, {"caller " + std::to_string(n % 300), 1, 1, kNow / 60 + 600}, {0, 0},
                   kNow + n);
        // The same call each time and a cap out of reach, so this count only grows, across rounds
        // too, as each new child goes on from the file the killed one left.
        RecordPage(path, {"keeper", 1, 1, kNow / 60 + 600}, {1000000, 0}, kNow);
        if (n == 0) (void)!::write(ready[1], "r", 1);
      }
    }
    ::close(ready[1]);
    // The kill lands anywhere once the writer has made its first round, on
    // a slow disk too.
    char r;
    // Blocks until the child has written both pages once. If the child dies before that, the pipe
    // closes, read returns 0 and the test fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &r, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 20000));
    ::kill(pid, SIGKILL);
    int status = 0;
    // Once the child is reaped, nothing writes the file while it is examined.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string text = ReadFileBytes(path);
    size_t lines = 0;
    for (size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
    ASSERT_TRUE(text.empty() || text.ends_with("\r\n")) << "round " << round;
    const std::vector<PageRecord> records = ParsePageRecords(text);
    // The two extra lines are the comment lines at the top. Every other line must parse as a
    // record, so a line cut or garbled in the middle of the file shows up as a difference here.
    ASSERT_EQ(records.size() + (text.empty() ? 0 : 2), lines) << "round " << round;
    const PageVerdict keeper =
        CheckPageLimits(path, {"keeper", 1, 1, kNow / 60 + 600}, {1, 0}, kNow);
    EXPECT_GE(keeper.pages, last_pages);  // never an older count
    last_pages = keeper.pages;
  }
  EXPECT_GT(last_pages, 0);
  // One more complete update, after which nothing but the limits file may remain in the directory.
  RecordPage(path, kCall, rule, kNow);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(entry.path().filename(), "PAGING.DAT");
}

}  // namespace
}  // namespace door
