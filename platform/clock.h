// Clock: wall time and a monotonic clock, so tests can set the time and let
// waits pass at once.
#pragma once

#include <cstdint>

namespace platform {

struct LocalTime {
  int year = 0;     // four digits
  int month = 0;    // 1-12
  int day = 0;      // 1-31
  int weekday = 0;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The local time as seconds since 1970 (as time() counts them).
int64_t UnixSeconds(const LocalTime& local);

class Clock {
 public:
  virtual ~Clock() = default;
  virtual LocalTime Now() = 0;
  virtual int64_t MonotonicMs() = 0;
  // Waits, or (in tests) lets the time pass at once.
  virtual void SleepMs(int64_t ms) = 0;
};

// The machine's clock in the local time zone.
Clock& SystemClock();

// The calendar time `seconds` after `t` (before it when negative), counted
// as UTC so that no time zone or daylight saving shifts it.
LocalTime AddSeconds(const LocalTime& t, int64_t seconds);

}  // namespace platform
