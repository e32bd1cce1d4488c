// How fast the kit reads the caller's line: a bucket of bytes that holds a
// second's worth and fills at a steady rate. A person types a few keys a
// second and a paste arrives at once, so both fit; a caller who sends
// faster finds the line read no faster than the rate, and the rest waits in
// the kernel, whose flow control slows the sender down. A flood then costs
// the door the keys it takes in, not the reading and decoding of all it
// was sent, and nothing a caller typed is lost.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kit {

// The bytes a second RADU.INI [caller] input_rate gives by default: far
// above a typist, a paste of a screenful at once.
inline constexpr int kCallerInputRate = 300;

class InputBudget {
 public:
  explicit InputBudget(int per_second = kCallerInputRate)
      : per_second_(std::max(per_second, 1)),
        burst_milli_(int64_t{per_second_} * 1000),
        tokens_milli_(burst_milli_) {}

  // The bytes that may be read at `now_ms`.
  size_t Available(int64_t now_ms) {
    Fill(now_ms);
    return static_cast<size_t>(tokens_milli_ / 1000);
  }
  void Spend(size_t bytes) {
    tokens_milli_ = std::max<int64_t>(0, tokens_milli_ - static_cast<int64_t>(bytes) * 1000);
  }
  // When a read is worth waking for again (a few bytes' worth, so that a
  // flood wakes the door a few times a second, not per byte); -1 when bytes
  // may be read now.
  int64_t ReadyAt(int64_t now_ms) {
    if (Available(now_ms) > 0) return -1;
    const int64_t want = std::min<int64_t>(kWakeBytes, per_second_) * 1000 - tokens_milli_;
    return now_ms + std::max<int64_t>(1, (want + per_second_ - 1) / per_second_);
  }

 private:
  static constexpr int64_t kWakeBytes = 32;
  void Fill(int64_t now_ms) {
    if (last_ms_ >= 0 && now_ms > last_ms_)
      tokens_milli_ = std::min(burst_milli_, tokens_milli_ + (now_ms - last_ms_) * per_second_);
    if (now_ms > last_ms_) last_ms_ = now_ms;
  }
  // Thousandths of a byte, so that a rate in bytes a second fills them by
  // the millisecond without rounding away.
  int64_t per_second_;
  int64_t burst_milli_;
  int64_t tokens_milli_;
  int64_t last_ms_ = -1;
};

}  // namespace kit
