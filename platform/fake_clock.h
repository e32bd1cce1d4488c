// A clock for tests: starts at the given time; SleepMs advances it.
#pragma once

#include <cstdint>

#include "platform/clock.h"

namespace platform {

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
