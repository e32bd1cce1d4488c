#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "door/kit/waiter.h"

namespace kit {

Waiter::Result PollWaiter::Wait(const std::vector<Side*>& sides, int64_t wait_ms, int64_t door_ms,
                                const ReadSide& read) {
  (void)door_ms;  // a look is a poll that does not wait
  std::vector<pollfd> fds;
  struct Who {
    Side* side;   // null: a watched descriptor
    bool output;  // the side's line has room
    size_t watched;
  };
  std::vector<Who> who;
  for (Side* side : sides) {
    if (side->closed()) continue;
    Endpoint& ep = side->endpoint();
    if (ep.fd() >= 0) {
      fds.push_back({ep.fd(), POLLIN, 0});
      who.push_back({side, false, 0});
    }
    if (ep.Pending() > 0 && ep.out_fd() >= 0) {
      fds.push_back({ep.out_fd(), POLLOUT, 0});
      who.push_back({side, true, 0});
    }
  }
  // A callback may change what is watched.
  const std::vector<Watched> watched = watched_;
  for (size_t i = 0; i < watched.size(); ++i) {
    fds.push_back({watched[i].fd, POLLIN, 0});
    who.push_back({nullptr, false, i});
  }
  const int ms = wait_ms < 0 ? -1 : static_cast<int>(std::min<int64_t>(wait_ms, INT_MAX));
  if (fds.empty() && ms < 0) return Result::kNothingToWaitFor;
  int n = 0;
  if (fds.empty()) {
    if (ms > 0) clock_.SleepMs(ms);
  } else {
    n = ::poll(fds.data(), fds.size(), ms);
  }
  if (n < 0 && errno != EINTR) return Result::kFailed;
  for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
    if (fds[i].revents == 0) continue;
    const Who& w = who[i];
    if (w.side == nullptr) {
      watched[w.watched].ready();
    } else if (w.output) {
      w.side->endpoint().Drain();
    } else {
      read(*w.side);
    }
  }
  return Result::kDone;
}

void PollWaiter::Watch(int fd, std::function<void()> ready) {
  Unwatch(fd);
  watched_.push_back({fd, std::move(ready)});
}

void PollWaiter::Unwatch(int fd) {
  std::erase_if(watched_, [fd](const Watched& w) { return w.fd == fd; });
}

}  // namespace kit
