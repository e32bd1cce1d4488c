// How many of the caller's keys the door takes in: a bucket that holds a
// burst and fills at a steady rate. A person types a few keys a second and
// a paste arrives at once, so both fit; a caller who floods the line gets
// the rest of it read and dropped before any key of it is handled, so the
// flood costs the door the reading, not the drawing of every key, and the
// sysop's keys never wait behind it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kit {

inline constexpr int kCallerKeyBurst = 128;
inline constexpr int kCallerKeysPerSecond = 200;

class KeyBudget {
 public:
  KeyBudget(int burst = kCallerKeyBurst, int per_second = kCallerKeysPerSecond)
      : burst_ms_(int64_t{burst} * 1000), per_second_(per_second), tokens_ms_(burst_ms_) {}

  // True when a key that arrives at `now_ms` may be taken in.
  bool Admit(int64_t now_ms) {
    if (last_ms_ >= 0 && now_ms > last_ms_)
      tokens_ms_ = std::min(burst_ms_, tokens_ms_ + (now_ms - last_ms_) * per_second_);
    last_ms_ = now_ms;
    if (tokens_ms_ < 1000) return false;
    tokens_ms_ -= 1000;
    return true;
  }

 private:
  // Tokens in thousandths, so that a rate in keys a second fills them by
  // the millisecond without rounding away.
  int64_t burst_ms_;
  int64_t per_second_;
  int64_t tokens_ms_;
  int64_t last_ms_ = -1;
};

}  // namespace kit
