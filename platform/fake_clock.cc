#include "platform/fake_clock.h"

namespace platform {

LocalTime FakeClock::Now() {
  // The start time plus what passed since, rounded down to whole seconds.
  const int64_t passed = ms_ - base_ms_;
  return AddSeconds(now_, passed >= 0 ? passed / 1000 : -((-passed + 999) / 1000));
}

}  // namespace platform
