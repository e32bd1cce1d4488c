// How the kit's event loop waits: Waiter is the one wait the loop has,
// PollWaiter waits on real descriptors. Tests put a scripted waiter in its
// place, which stands for the passing time and the lines.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "door/kit/side.h"
#include "platform/clock.h"

namespace kit {

class Waiter {
 public:
  virtual ~Waiter() = default;

  using ReadSide = std::function<void(Side&)>;
  enum class Result { kDone, kNothingToWaitFor, kFailed };

  // Waits at most `wait_ms` (-1: no limit) for input on a side, room on a
  // line that holds unsent output (which is then sent) or a watched
  // descriptor, and calls `read` for every side that has input or ended.
  // `door_ms` is the limit the door itself set, before the kit's own
  // deadlines shortened it: 0 only looks, -1 is none. kNothingToWaitFor:
  // nothing could ever end this wait.
  virtual Result Wait(const std::vector<Side*>& sides, int64_t wait_ms, int64_t door_ms,
                      const ReadSide& read) = 0;

  // Another descriptor to wait on besides the sides' (the signal pipe);
  // `ready` runs when it can be read.
  virtual void Watch(int fd, std::function<void()> ready) = 0;
  virtual void Unwatch(int fd) = 0;
};

class PollWaiter : public Waiter {
 public:
  // The clock sleeps when there is no descriptor to poll.
  explicit PollWaiter(platform::Clock& clock) : clock_(clock) {}

  Result Wait(const std::vector<Side*>& sides, int64_t wait_ms, int64_t door_ms,
              const ReadSide& read) override;
  void Watch(int fd, std::function<void()> ready) override;
  void Unwatch(int fd) override;

 private:
  struct Watched {
    int fd;
    std::function<void()> ready;
  };
  platform::Clock& clock_;
  std::vector<Watched> watched_;
};

}  // namespace kit
