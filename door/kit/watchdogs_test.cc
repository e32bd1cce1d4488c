// The watchdogs on their own: the time left and the inactivity limit, their
// warnings and their deadlines.
#include "door/kit/watchdogs.h"

#include <gtest/gtest.h>

#include <climits>

namespace kit {
namespace {

using End = Watchdogs::Due::End;

TEST(Watchdogs, NothingFallsDueBeforeTheDoorOpens) {
  Watchdogs w;
  EXPECT_FALSE(w.started());
  EXPECT_EQ(w.NextDeadline(0, true), INT64_MAX);
  const auto due = w.Check(1'000'000'000);
  EXPECT_EQ(due.end, End::kNone);
  EXPECT_FALSE(due.time_warning || due.idle_warning);
}

TEST(Watchdogs, TheTimeWarnsOnceAMinuteAheadThenEnds) {
  Watchdogs w;
  w.Start(1000, 3, 0);
  EXPECT_EQ(w.MsLeft(1000), 180000);
  EXPECT_EQ(w.NextDeadline(1000, false), 1000 + 120000);
  EXPECT_FALSE(w.Check(1000 + 119999).time_warning);
  EXPECT_TRUE(w.Check(1000 + 120000).time_warning);
  EXPECT_FALSE(w.Check(1000 + 120001).time_warning);
  EXPECT_EQ(w.NextDeadline(1000 + 120001, false), 1000 + 180000);
  EXPECT_EQ(w.Check(1000 + 179999).end, End::kNone);
  EXPECT_EQ(w.Check(1000 + 180000).end, End::kTime);
  EXPECT_EQ(w.MsLeft(1000 + 200000), 0);
}

TEST(Watchdogs, MinuteTicksComeJustAfterEachWholeMinuteLeft) {
  Watchdogs w;
  w.Start(0, 5, 0);
  // 4:59.5 left: the next tick when 4:59 is shown as 4 whole minutes.
  EXPECT_EQ(w.NextDeadline(500, true), 500 + 59500 + 1);
}

TEST(Watchdogs, MinutesGivenBringTheWarningBackAndTakenNeverGoBelowNone) {
  Watchdogs w;
  w.Start(0, 2, 0);
  EXPECT_TRUE(w.Check(60000).time_warning);
  w.AddMinutes(60000, 1);  // two minutes left again
  EXPECT_TRUE(w.Check(120000).time_warning);
  w.AddMinutes(120000, -10);
  EXPECT_EQ(w.MsLeft(120000), 0);
  EXPECT_EQ(w.Check(120000).end, End::kTime);
}

TEST(Watchdogs, InactivityWarnsAheadAndEndsUnlessAKeyOrAWaitComes) {
  struct Case {
    int limit_s;
    int64_t warn_at_ms;
  };
  // A minute ahead, or half the limit when that is shorter.
  for (const Case& c : {Case{300, 240000}, Case{60, 30000}}) {
    Watchdogs w;
    w.Start(0, 60, c.limit_s);
    EXPECT_EQ(w.NextDeadline(0, false), c.warn_at_ms);
    EXPECT_FALSE(w.Check(c.warn_at_ms - 1).idle_warning);
    EXPECT_TRUE(w.Check(c.warn_at_ms).idle_warning);
    EXPECT_EQ(w.NextDeadline(c.warn_at_ms, false), c.limit_s * 1000);
    w.Activity(c.warn_at_ms);  // a key: the count starts again, and so does the warning
    EXPECT_EQ(w.Check(2 * c.warn_at_ms - 1).end, End::kNone);
    EXPECT_TRUE(w.Check(2 * c.warn_at_ms).idle_warning);
    EXPECT_EQ(w.Check(c.warn_at_ms + c.limit_s * 1000).end, End::kIdle);
  }
  Watchdogs w;
  w.Start(0, 60, 60);
  w.QuietUntil(100000);  // the caller waits for the sysop until then
  EXPECT_EQ(w.Check(150000).end, End::kNone);
  EXPECT_EQ(w.Check(160000).end, End::kIdle);
}

TEST(Watchdogs, ATimeWarningAndAnIdleEndFallDueTogether) {
  Watchdogs w;
  w.Start(0, 2, 90);
  const auto due = w.Check(90000);
  EXPECT_TRUE(due.time_warning);
  EXPECT_EQ(due.end, End::kIdle);
}

TEST(Watchdogs, NoInactivityLimitMeansNoIdleEnd) {
  Watchdogs w;
  w.Start(0, 600, 0);
  EXPECT_EQ(w.Check(300 * 60000).end, End::kNone);
  EXPECT_EQ(w.NextDeadline(0, false), 599 * 60000);  // only the time warning
}

}  // namespace
}  // namespace kit
