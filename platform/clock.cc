/*
 * Reads the system's wall and monotonic clocks and does calendar arithmetic by way of the C
 * library's struct tm. ToTm and FromTm carry the different offsets between it and LocalTime.
 * UnixSeconds reads its fields as local time, AddSeconds as UTC.
 */
#include "platform/clock.h"

#include <time.h>

#include <cerrno>

namespace platform {

namespace {

struct tm ToTm(const LocalTime& t) {
  struct tm tm {};
  // struct tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2.
  tm.tm_year = t.year - 1900;
  tm.tm_mon = t.month - 1;
  tm.tm_mday = t.day;
  tm.tm_hour = t.hour;
  tm.tm_min = t.minute;
  tm.tm_sec = t.second;
  return tm;
}

LocalTime FromTm(const struct tm& tm) {
  LocalTime t;
  t.year = tm.tm_year + 1900;
  t.month = tm.tm_mon + 1;
  t.day = tm.tm_mday;
  t.weekday = tm.tm_wday;
  t.hour = tm.tm_hour;
  t.minute = tm.tm_min;
  t.second = tm.tm_sec;
  return t;
}

class RealClock : public Clock {
 public:
  LocalTime Now() override {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    return FromTm(tm);
  }

  int64_t MonotonicMs() override {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  void SleepMs(int64_t ms) override {
    if (ms <= 0) return;
    struct timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    // A signal that is handled elsewhere does not cut the wait short.
    while (nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
  }
};

}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

int64_t UnixSeconds(const LocalTime& local) {
  struct tm tm = ToTm(local);
  // -1 lets mktime work out whether daylight saving applies, as LocalTime does not record it.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&tm));
}

LocalTime AddSeconds(const LocalTime& t, int64_t seconds) {
  struct tm tm = ToTm(t);
  // timegm ignores the weekday, which ToTm leaves at 0; gmtime_r works it out anew.
  time_t when = timegm(&tm) + static_cast<time_t>(seconds);
  struct tm out {};
  gmtime_r(&when, &out);
  return FromTm(out);
}

}  // namespace platform
