/*
 * Works out from the end time and the last activity when the kit must next wake and what is due
 * then. Check() sets a flag with each warning, and that flag moves NextDeadline() on from the
 * warning to the end itself.
 */
#include "door/kit/watchdogs.h"

#include <algorithm>
#include <climits>

namespace kit {

void Watchdogs::Start(int64_t now, int minutes_left, int inactivity_s) {
  time_end_ms_ = now + int64_t{std::max(0, minutes_left)} * 60000;
  time_warned_ = false;
  idle_limit_ms_ = inactivity_s > 0 ? int64_t{inactivity_s} * 1000 : 0;
  last_activity_ms_ = now;
  idle_warned_ = false;
}

int64_t Watchdogs::MsLeft(int64_t now) const { return std::max<int64_t>(0, time_end_ms_ - now); }

void Watchdogs::AddMinutes(int64_t now, int minutes) {
  time_end_ms_ = std::max(now, time_end_ms_ + int64_t{minutes} * 60000);
  // With a minute or less left the flag stays, or the warning would repeat at once.
  if (time_end_ms_ - now > kTimeWarningMs) time_warned_ = false;
}

int64_t Watchdogs::IdleWarnBefore() const { return std::min<int64_t>(60000, idle_limit_ms_ / 2); }

int64_t Watchdogs::NextDeadline(int64_t now, bool minute_ticks) const {
  int64_t next = INT64_MAX;
  auto take = [&next](int64_t t) {
    if (t >= 0 && t < next) next = t;
  };
  if (time_end_ms_ >= 0) {
    take(time_warned_ ? time_end_ms_ : time_end_ms_ - kTimeWarningMs);
    if (minute_ticks) {
      const int64_t left = time_end_ms_ - now;
      // The extra millisecond gets past the whole minute: from 299500 ms left the tick comes after
      // 59501, at 239999, which is 3 whole minutes instead of 4.
      if (left > 0) take(now + (left % 60000) + 1);
    }
    if (idle_limit_ms_ > 0)
      take(last_activity_ms_ + (idle_warned_ ? idle_limit_ms_ : idle_limit_ms_ - IdleWarnBefore()));
  }
  return next;
}

Watchdogs::Due Watchdogs::Check(int64_t now) {
  Due due;
  if (time_end_ms_ < 0) return due;
  // Tested first, so a late call gets the end without a warning, and time wins over idleness.
  if (now >= time_end_ms_) {
    due.end = Due::End::kTime;
    return due;
  }
  if (!time_warned_ && now >= time_end_ms_ - kTimeWarningMs) {
    time_warned_ = true;
    due.time_warning = true;
  }
  if (idle_limit_ms_ > 0) {
    if (now >= last_activity_ms_ + idle_limit_ms_) {
      due.end = Due::End::kIdle;
      return due;
    }
    if (!idle_warned_ && now >= last_activity_ms_ + idle_limit_ms_ - IdleWarnBefore()) {
      idle_warned_ = true;
      due.idle_warning = true;
    }
  }
  return due;
}

}  // namespace kit
