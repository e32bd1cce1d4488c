/*
 * Waits on the sides' descriptors and the watched ones with epoll, or with poll() when epoll will
 * not take them. Wait() lists afresh what to wait for, Register() brings the epoll set in line
 * with that list and keeps it as registered_, and the ready entries are gathered before one is
 * run. Dispatch() is given an index into registered_, so that list must not change until the round
 * is over; Watch() and Unwatch() touch watched_ alone.
 */
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "door/kit/waiter.h"

namespace kit {
namespace {

constexpr uint32_t kInputEvents = EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP;
constexpr uint32_t kOutputEvents = EPOLLOUT | EPOLLHUP | EPOLLERR;

}  // namespace

PollWaiter::~PollWaiter() {
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
}

// The epoll set is kept while the list is the same, and built anew otherwise. Numbers alone cannot
// tell: the kernel drops a closed descriptor from the set, and its number may come back as another
// file's. The owner's serial differs then and forces the rebuild.
void PollWaiter::Register() {
  const bool same = std::equal(want_.begin(), want_.end(), registered_.begin(), registered_.end(),
                               [](const Interest& a, const Interest& b) {
                                 return a.fd == b.fd && a.owner == b.owner && a.side == b.side;
                               });
  if (same && (epoll_fd_ >= 0 || use_poll_)) {
    if (use_poll_) {
      registered_ = want_;
      return;
    }
    for (size_t i = 0; i < want_.size(); ++i) {
      if (want_[i].events == registered_[i].events) continue;
      epoll_event ev{};
      ev.events = want_[i].events;
      ev.data.u64 = i;
      if (::epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, want_[i].fd, &ev) != 0) use_poll_ = true;
    }
    registered_ = want_;
    return;
  }
  if (epoll_fd_ >= 0) ::close(epoll_fd_);
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  use_poll_ = epoll_fd_ < 0;
  for (size_t i = 0; i < want_.size() && !use_poll_; ++i) {
    epoll_event ev{};
    ev.events = want_[i].events;
    ev.data.u64 = i;
    // epoll refuses a regular file, and a descriptor that is in the set already. One refusal sends
    // the whole list to poll(), until the list changes.
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, want_[i].fd, &ev) != 0) use_poll_ = true;
  }
  if (use_poll_ && epoll_fd_ >= 0) {
    ::close(epoll_fd_);
    epoll_fd_ = -1;
  }
  registered_ = want_;
}

void PollWaiter::Dispatch(size_t index, uint32_t events, const ReadSide& read) {
  const Interest& in = registered_[index];
  if (in.side == nullptr) {
    // A callback may change what is watched: the one to run is looked up
    // now, and runs from a copy.
    const auto it = std::find_if(watched_.begin(), watched_.end(),
                                 [&](const Watched& w) { return w.serial == in.owner; });
    // Gone, or replaced under a new serial, since the events were gathered.
    if (it == watched_.end()) return;
    const std::function<void()> ready = it->ready;
    ready();
    return;
  }
  Side& side = *in.side;
  if ((in.events & (EPOLLIN | EPOLLRDHUP)) && (events & kInputEvents)) read(side);
  if ((in.events & EPOLLOUT) && (events & kOutputEvents)) side.endpoint().Drain();
}

Waiter::Result PollWaiter::Wait(const std::vector<Side*>& sides, int64_t wait_ms, int64_t door_ms,
                                const ReadSide& read) {
  (void)door_ms;  // a look is a wait that does not wait
  want_.clear();
  const int64_t now = clock_.MonotonicMs();
  for (Side* side : sides) {
    // An ended line would be ready at once, time after time.
    if (side->closed()) continue;
    Endpoint& ep = side->endpoint();
    const int in = ep.fd();
    // Room is asked for while output is pending; otherwise a line with room would end the wait at
    // once.
    const int out = ep.Pending() > 0 ? ep.out_fd() : -1;
    // A line whose input rate is used up is not read: only its end is
    // waited for (epoll reports a hang-up and an error unasked).
    const uint32_t input = side->input_held(now) ? EPOLLRDHUP : EPOLLIN;
    if (in >= 0) want_.push_back({in, input, side->line_serial(), side});
    // One entry for a descriptor used both ways, as epoll takes it once: 5 and 5 give {5, EPOLLIN
    // | EPOLLOUT}, 0 and 1 give two entries.
    if (out >= 0 && out == in) {
      want_.back().events |= EPOLLOUT;
    } else if (out >= 0) {
      want_.push_back({out, EPOLLOUT, side->line_serial(), side});
    }
  }
  for (const Watched& w : watched_) want_.push_back({w.fd, EPOLLIN, w.serial, nullptr});
  // A limit past INT_MAX is cut to it, so the wait may end before wait_ms has passed.
  const int ms = wait_ms < 0 ? -1 : static_cast<int>(std::min<int64_t>(wait_ms, INT_MAX));
  if (want_.empty()) {
    if (ms < 0) return Result::kNothingToWaitFor;
    if (ms > 0) clock_.SleepMs(ms);
    return Result::kDone;
  }
  Register();
  ready_.clear();
  if (use_poll_) {
    fds_.clear();
    for (const Interest& in : registered_) {
      const short events = static_cast<short>(((in.events & EPOLLIN) ? POLLIN : 0) |
                                              ((in.events & EPOLLRDHUP) ? POLLRDHUP : 0) |
                                              ((in.events & EPOLLOUT) ? POLLOUT : 0));
      fds_.push_back({in.fd, events, 0});
    }
    const int n = ::poll(fds_.data(), fds_.size(), ms);
    // A signal leaves n at -1: nothing is dispatched and the result is kDone, which thus does not
    // promise that something was ready.
    if (n < 0 && errno != EINTR) return Result::kFailed;
    for (size_t i = 0; n > 0 && i < fds_.size(); ++i) {
      const short r = fds_[i].revents;
      if (r == 0) continue;
      // poll's bits as epoll's: a descriptor that is not open counts as an
      // error on it, as a read or write then tells.
      uint32_t events = 0;
      if (r & POLLIN) events |= EPOLLIN;
      if (r & POLLOUT) events |= EPOLLOUT;
      if (r & (POLLHUP | POLLRDHUP)) events |= EPOLLHUP;
      if (r & (POLLERR | POLLNVAL)) events |= EPOLLERR;
      ready_.emplace_back(i, events);
    }
  } else {
    events_.resize(registered_.size());
    const int n = ::epoll_wait(epoll_fd_, events_.data(), static_cast<int>(events_.size()), ms);
    if (n < 0 && errno != EINTR) return Result::kFailed;
    for (int i = 0; i < n; ++i) {
      const epoll_event e = events_[static_cast<size_t>(i)];  // packed: taken whole
      const uint32_t bits = e.events;
      ready_.emplace_back(static_cast<size_t>(e.data.u64), bits);
    }
    // In the order the sides and watches were given, as poll() reports them.
    std::sort(ready_.begin(), ready_.end());
  }
  for (const auto& [index, events] : ready_) Dispatch(index, events, read);
  return Result::kDone;
}

// The new serial makes the next Register() rebuild the set, even for a number it already had.
void PollWaiter::Watch(int fd, std::function<void()> ready) {
  Unwatch(fd);
  watched_.push_back({fd, std::move(ready), ++watch_serial_});
}

void PollWaiter::Unwatch(int fd) {
  std::erase_if(watched_, [fd](const Watched& w) { return w.fd == fd; });
}

}  // namespace kit
