/*
 * Collects whole pieces for a descriptor and moves them out with write or send. Append fills the
 * buffer, Drain empties it from the front, and DrainFor repeats Drain under two time limits.
 * pending_ holds unsent bytes only: the sizes in piece_sizes_ less head_sent_ add up to its
 * length, so the three must change together.
 */
#include "door/attach/output_queue.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/clock.h"

namespace kit {

bool OutputQueue::Append(std::string_view piece) {
  if (pending_.size() + piece.size() > cap_) {
    // With a first piece of 1001 bytes and 400 out, the remaining 601 stay and head_sent_ keeps
    // its 400.
    if (head_sent_ > 0) {
      pending_.resize(piece_sizes_.front() - head_sent_);
      piece_sizes_.resize(1);
    } else {
      pending_.clear();
      piece_sizes_.clear();
    }
    dropped_ = true;
    return false;
  }
  if (piece.empty()) return true;
  pending_.append(piece);
  piece_sizes_.push_back(piece.size());
  return true;
}

bool OutputQueue::Drain(int fd) {
  while (!pending_.empty()) {
    const ssize_t n = call_ == Call::kSend
                          ? ::send(fd, pending_.data(), pending_.size(), MSG_NOSIGNAL)
                          : ::write(fd, pending_.data(), pending_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n < 0) {
      Clear();
      return false;
    }
    pending_.erase(0, static_cast<size_t>(n));
    head_sent_ += static_cast<size_t>(n);
    // One call may finish several pieces: sizes 10 and 20 with 15 bytes taken leave 20 in front
    // and head_sent_ at 5.
    while (!piece_sizes_.empty() && head_sent_ >= piece_sizes_.front()) {
      head_sent_ -= piece_sizes_.front();
      piece_sizes_.pop_front();
    }
  }
  return true;
}

bool OutputQueue::DrainFor(int fd, int stall_ms, int max_ms) {
  platform::Clock& clock = platform::SystemClock();
  const int64_t start = clock.MonotonicMs();
  int64_t moved = start;  // when the descriptor last took bytes
  while (!pending_.empty()) {
    // Only bytes taken push the stall deadline back; max_ms counts from the start. Running out of
    // time returns true with bytes still queued.
    const int64_t left = std::min(moved + stall_ms, start + max_ms) - clock.MonotonicMs();
    if (left <= 0) break;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 100))) <= 0) continue;
    const size_t before = pending_.size();
    if (!Drain(fd)) return false;
    if (pending_.size() < before) moved = clock.MonotonicMs();
  }
  return true;
}

bool OutputQueue::TakeDropped() {
  const bool d = dropped_;
  dropped_ = false;
  return d;
}

void OutputQueue::Clear() {
  pending_.clear();
  piece_sizes_.clear();
  head_sent_ = 0;
}

}  // namespace kit
