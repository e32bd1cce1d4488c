// The output queue on a socket pair whose sending side holds little: a peer
// that stops reading costs what waits past the cap, never a piece in part,
// and what is queued after the drop arrives whole.
#include "door/attach/output_queue.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace kit {
namespace {

struct Pair {
  int door = -1, peer = -1;
  Pair() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, sv), 0);
    door = sv[0];
    peer = sv[1];
    const int small = 4096;
    ::setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  }
  ~Pair() {
    if (door >= 0) ::close(door);
    if (peer >= 0) ::close(peer);
  }
  // Everything that arrives until `ms` of quiet.
  std::string Receive(int ms) const {
    std::string out;
    char buf[65536];
    pollfd p{peer, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
      const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

// Pieces of one letter each and odd sizes, so that the socket stops in the
// middle of one.
std::string Piece(int i) { return std::string(1001 + 7 * i, static_cast<char>('a' + i % 26)); }

TEST(OutputQueue, APeerFarBehindLosesWhatWaitsButNoPieceInPartAndGetsTheRestWhole) {
  for (const OutputQueue::Call call : {OutputQueue::Call::kWrite, OutputQueue::Call::kSend}) {
    SCOPED_TRACE(call == OutputQueue::Call::kSend ? "send" : "write");
    Pair p;
    constexpr size_t kCap = 16 * 1024;
    OutputQueue q(call, kCap);
    int dropped_at = -1;
    for (int i = 0; i < 200 && dropped_at < 0; ++i) {
      if (!q.Append(Piece(i))) dropped_at = i;
      ASSERT_LE(q.size(), kCap);
      ASSERT_TRUE(q.Drain(p.door));
    }
    ASSERT_GT(dropped_at, 0) << "the socket took everything";
    // What is left is at most the rest of the piece the socket stopped in.
    EXPECT_LT(q.size(), Piece(dropped_at).size());
    EXPECT_TRUE(q.TakeDropped());
    EXPECT_FALSE(q.TakeDropped());  // asked for once

    const std::string after = "after the drop";
    ASSERT_TRUE(q.Append(after));
    std::string got;
    std::thread peer([&] { got = p.Receive(500); });
    EXPECT_TRUE(q.DrainFor(p.door, 2000, 5000));
    peer.join();
    EXPECT_TRUE(q.empty());

    // Whole pieces in order from the first, then what came after the drop.
    ASSERT_GE(got.size(), after.size());
    EXPECT_EQ(got.substr(got.size() - after.size()), after);
    size_t at = 0;
    int i = 0;
    while (at < got.size() - after.size()) {
      const std::string piece = Piece(i++);
      ASSERT_EQ(got.compare(at, piece.size(), piece), 0) << "piece " << i - 1 << " at " << at;
      at += piece.size();
    }
    EXPECT_EQ(at, got.size() - after.size());
    EXPECT_LT(i, dropped_at);  // what waited at the drop did not arrive
    EXPECT_FALSE(q.TakeDropped());
  }
}

TEST(OutputQueue, ThePeerGoneIsAFailureAndNothingWaits) {
  Pair p;
  OutputQueue q(OutputQueue::Call::kSend);
  ::close(p.peer);
  p.peer = -1;
  ASSERT_TRUE(q.Append("late"));
  EXPECT_FALSE(q.Drain(p.door));  // EPIPE, and no SIGPIPE
  EXPECT_TRUE(q.empty());
  EXPECT_FALSE(q.TakeDropped());  // a failure is no drop: nothing to repaint for
}

TEST(OutputQueue, APieceLargerThanTheCapIsDroppedWhole) {
  Pair p;
  OutputQueue q(OutputQueue::Call::kSend, 100);
  EXPECT_FALSE(q.Append(std::string(101, 'x')));
  EXPECT_TRUE(q.empty());
  EXPECT_TRUE(q.TakeDropped());
  EXPECT_TRUE(q.Append(std::string(100, 'y')));
  EXPECT_TRUE(q.Drain(p.door));
  EXPECT_EQ(p.Receive(50), std::string(100, 'y'));
}

}  // namespace
}  // namespace kit
