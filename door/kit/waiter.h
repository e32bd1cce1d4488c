// How the kit's event loop waits: Waiter is the one wait the loop has,
// PollWaiter waits on real descriptors. Tests put a scripted waiter in its
// place, which stands for the passing time and the lines.
#pragma once

#include <poll.h>
#include <sys/epoll.h>

#include <cstdint>
#include <functional>
#include <utility>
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

// The descriptors stay registered with one epoll instance from one wait to
// the next, so that a look (a wait of 0, after every output operation) is
// one cheap call whatever is watched; the instance is made again whenever
// what is waited on changes (another descriptor, another endpoint behind a
// side, a descriptor watched again), which also forgets a descriptor that
// was closed while still registered. Descriptors that epoll cannot wait on
// (a regular file or /dev/null as stdin) are waited on with poll(), which
// takes them as always ready.
class PollWaiter : public Waiter {
 public:
  // The clock sleeps when there is no descriptor to poll.
  explicit PollWaiter(platform::Clock& clock) : clock_(clock) {}
  ~PollWaiter() override;
  PollWaiter(const PollWaiter&) = delete;
  PollWaiter& operator=(const PollWaiter&) = delete;

  Result Wait(const std::vector<Side*>& sides, int64_t wait_ms, int64_t door_ms,
              const ReadSide& read) override;
  void Watch(int fd, std::function<void()> ready) override;
  void Unwatch(int fd) override;

 private:
  struct Watched {
    int fd;
    std::function<void()> ready;
    uint64_t serial;  // this Watch() call's
  };
  // What one wait wants of one descriptor.
  struct Interest {
    int fd;
    uint32_t events;  // EPOLLIN and/or EPOLLOUT
    uint64_t owner;   // the side's line serial or the watch's serial
    Side* side;       // null: a watched descriptor
    bool operator==(const Interest&) const = default;
  };
  void Register();
  void Dispatch(size_t index, uint32_t events, const ReadSide& read);

  platform::Clock& clock_;
  std::vector<Watched> watched_;
  uint64_t watch_serial_ = 0;
  // One wait's interests and what epoll holds (not reentrant: a callback
  // never waits).
  std::vector<Interest> want_, registered_;
  int epoll_fd_ = -1;
  bool use_poll_ = false;  // what is registered cannot be waited on by epoll
  std::vector<epoll_event> events_;
  std::vector<pollfd> fds_;
  std::vector<std::pair<size_t, uint32_t>> ready_;
};

}  // namespace kit
