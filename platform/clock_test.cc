/*
 * Tests the hand-driven clock against known dates and the system clock against the C library's
 * time(). The fake clock is given a start, moved on by Advance or SleepMs and read back, so those
 * results are exact. The real clock can only be held to plausible ranges and to a lower bound on
 * how long it waits.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/fake_clock.h"

namespace platform {
namespace {

// Compares every field, the weekday included, so a right date with a wrong weekday fails.
bool Same(const LocalTime& a, const LocalTime& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.weekday == b.weekday &&
         a.hour == b.hour && a.minute == b.minute && a.second == b.second;
}

std::string Show(const LocalTime& t) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d wd%d %02d:%02d:%02d", t.year, t.month, t.day, t.weekday,
           t.hour, t.minute, t.second);
  return buf;
}

TEST(FakeClockTest, AdvancesThroughTheCalendar) {
  // The week from 2024-03-31 begins on the day the clocks change in much of Europe: 01:30 must
  // stay 01:30.
  struct Case {
    LocalTime start;
    int64_t advance_ms;
    LocalTime expected;
  } cases[] = {
      // 2024-02-28 was a Wednesday; 2024 is a leap year, 2023 not.
      {{2024, 2, 28, 3, 23, 59, 59}, 999, {2024, 2, 28, 3, 23, 59, 59}},
      {{2024, 2, 28, 3, 23, 59, 59}, 1000, {2024, 2, 29, 4, 0, 0, 0}},
      {{2023, 2, 28, 2, 23, 59, 59}, 1000, {2023, 3, 1, 3, 0, 0, 0}},
      {{1999, 12, 31, 5, 23, 0, 0}, 3600 * 1000, {2000, 1, 1, 6, 0, 0, 0}},
      {{2024, 3, 31, 0, 1, 30, 0}, 7 * 86400 * 1000LL, {2024, 4, 7, 0, 1, 30, 0}},
      // The weekday is worked out from the date, whatever the start said.
      {{2024, 1, 1, 0, 12, 0, 0}, 0, {2024, 1, 1, 1, 12, 0, 0}},
  };
  for (const Case& c : cases) {
    FakeClock clock(c.start);
    clock.Advance(c.advance_ms);
    LocalTime now = clock.Now();
    EXPECT_TRUE(Same(now, c.expected))
        << Show(c.start) << " + " << c.advance_ms << " ms gave " << Show(now);
  }
}

TEST(FakeClockTest, SleepPassesAtOnceAndSetRestartsFromTheNewTime) {
  FakeClock clock({2024, 6, 1, 6, 10, 0, 0});
  clock.SleepMs(1500);
  EXPECT_EQ(clock.MonotonicMs(), 1500);
  // 10:00:00 plus 1500 ms reads 10:00:01; the half second shows only in the monotonic count.
  EXPECT_EQ(clock.Now().second, 1);
  clock.Set({2024, 6, 2, 0, 8, 0, 0});
  EXPECT_TRUE(Same(clock.Now(), {2024, 6, 2, 0, 8, 0, 0}));
  clock.Advance(61000);
  EXPECT_TRUE(Same(clock.Now(), {2024, 6, 2, 0, 8, 1, 1}));
  EXPECT_EQ(clock.MonotonicMs(), 62500);  // Set does not touch the monotonic clock
}

TEST(SystemClockTest, GivesAPlausibleLocalTimeAndWaits) {
  Clock& clock = SystemClock();
  LocalTime now = clock.Now();
  EXPECT_GE(now.year, 2020);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.weekday, 0);
  EXPECT_LE(now.weekday, 6);
  // The same moment as time() counts it.
  EXPECT_LE(std::abs(UnixSeconds(now) - static_cast<int64_t>(time(nullptr))), 2);
  int64_t before = clock.MonotonicMs();
  // Both readings are cut down to whole milliseconds, which cannot push the difference of a full
  // 20 ms wait below 20.
  clock.SleepMs(20);
  EXPECT_GE(clock.MonotonicMs() - before, 20);
}

}  // namespace
}  // namespace platform
