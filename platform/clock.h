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

// A clock for tests: starts at the given time; SleepMs advances it.
class FakeClock : public Clock {
 public:
  explicit FakeClock(LocalTime start) : now_(start) {}
  LocalTime Now() override;
  int64_t MonotonicMs() override { return ms_; }
  void SleepMs(int64_t ms) override { Advance(ms); }
  void Advance(int64_t ms) { ms_ += ms; }
  void Set(LocalTime t) {
    now_ = t;
    base_ms_ = ms_;
  }

 private:
  LocalTime now_;
  int64_t ms_ = 0;
  int64_t base_ms_ = 0;
};

}  // namespace platform
