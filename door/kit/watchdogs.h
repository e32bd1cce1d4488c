// The door's two watchdogs: the caller's time left and the inactivity
// limit, each with a warning before it ends the door. They only keep the
// times; the kit asks Check() after every wait and acts on what fell due.
#pragma once

#include <cstdint>

namespace kit {

inline constexpr int64_t kTimeWarningMs = 60000;

class Watchdogs {
 public:
  // The door opened now: the caller has `minutes_left`; no key for
  // `inactivity_s` seconds ends the door (0: no limit).
  void Start(int64_t now, int minutes_left, int inactivity_s);
  bool started() const { return time_end_ms_ >= 0; }

  // A key arrived.
  void Activity(int64_t now) { QuietUntil(now); }
  // Nothing counts as idleness before `t` (the caller waits for the sysop).
  void QuietUntil(int64_t t) {
    last_activity_ms_ = t;
    idle_warned_ = false;
  }

  // Only once started.
  int64_t MsLeft(int64_t now) const;
  // Gives or takes minutes (never below none left); the time warning comes
  // again when more than a minute is left.
  void AddMinutes(int64_t now, int minutes);

  // When Check() has something to do next; `minute_ticks`: also at each
  // whole minute left (a status line counts them down). INT64_MAX: never.
  int64_t NextDeadline(int64_t now, bool minute_ticks) const;

  struct Due {
    enum class End { kNone, kTime, kIdle } end = End::kNone;
    bool time_warning = false;  // each warning comes once
    bool idle_warning = false;
  };
  // What fell due by `now`. An end comes with nothing after it.
  Due Check(int64_t now);

 private:
  int64_t IdleWarnBefore() const;
  int64_t time_end_ms_ = -1;  // -1 before the door opens
  bool time_warned_ = false;
  int64_t idle_limit_ms_ = 0;
  int64_t last_activity_ms_ = 0;
  bool idle_warned_ = false;
};

}  // namespace kit
