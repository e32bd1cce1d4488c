// OutputQueue: what an endpoint has written and its descriptor has not
// taken yet, for the caller's line and for an attached console alike.
//
// Output never blocks the door: pieces wait in one buffer and go out as the
// descriptor takes them, without waiting. A peer that falls past the cap
// has what waits dropped, and the owner is told once (TakeDropped), so that
// it repaints the whole screen instead of keeping an ever-growing backlog
// of frames that are stale anyway. A piece that has begun to go out is
// finished first: half an escape sequence, telnet command or console frame
// would garble what follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "door/attach/endpoint.h"

namespace kit {

class OutputQueue {
 public:
  // How the bytes go out: write(2) takes any descriptor (a pipe, a
  // terminal, a socket the BBS lent); send(2) a socket, where a peer that
  // is gone must not raise SIGPIPE.
  enum class Call { kWrite, kSend };
  explicit OutputQueue(Call call = Call::kWrite, size_t cap = kMaxPendingOutput)
      : call_(call), cap_(cap) {}

  // Queues one piece that goes out whole. When it and what waits would pass
  // the cap, what waits is dropped (but the rest of a piece begun), the
  // piece with it, and false returned.
  bool Append(std::string_view piece);
  // Sends what `fd` takes now. False when it failed (the peer is gone:
  // EPIPE, a reset): what waited is thrown away.
  bool Drain(int fd);
  // Sends while `fd` takes bytes, waiting for it; gives up once it has taken
  // none for `stall_ms`, or after `max_ms` in all. False as Drain.
  bool DrainFor(int fd, int stall_ms, int max_ms);

  size_t size() const { return pending_.size(); }
  bool empty() const { return pending_.empty(); }
  // True once after a drop.
  bool TakeDropped();
  void Clear();

 private:
  Call call_;
  size_t cap_;
  std::string pending_;             // the pieces not sent yet, the first maybe in part
  std::deque<size_t> piece_sizes_;  // the whole size of each piece in pending_
  size_t head_sent_ = 0;            // what of the first piece is out already
  bool dropped_ = false;
};

}  // namespace kit
