// The wait on real descriptors: input, room on a line that holds output,
// watched descriptors, and a wait that nothing could end.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "door/kit/waiter.h"
#include "door/line/fd_endpoint.h"
#include "platform/fake_clock.h"

namespace kit {
namespace {

using platform::Charset;

// A side on one end of a socket pair; the test holds the other end.
struct Line {
  Line() {
    int sv[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    peer = sv[1];
    side = std::make_unique<Side>(
        std::make_unique<FdEndpoint>(sv[0], sv[0], Charset::kCp437, true, false), false, nullptr);
  }
  ~Line() { ::close(peer); }
  int peer;
  std::unique_ptr<Side> side;
};

struct Rig {
  platform::FakeClock clock{{1996, 2, 7, 3, 9, 5, 3}};
  PollWaiter waiter{clock};
  std::string read;  // which sides were read, one letter each
  Waiter::ReadSide Reader(char name) {
    return [this, name](Side&) { read += name; };
  }
};

TEST(PollWaiter, ReadsTheSideWithInputAndOnlyThatOne) {
  Rig r;
  Line a, b;
  ASSERT_EQ(::write(b.peer, "k", 1), 1);
  std::string read;
  const auto result = r.waiter.Wait({a.side.get(), b.side.get()}, 1000, 1000,
                                    [&](Side& s) { read += &s == a.side.get() ? 'a' : 'b'; });
  EXPECT_EQ(result, Waiter::Result::kDone);
  EXPECT_EQ(read, "b");
  // A look finds nothing more and does not wait.
  EXPECT_EQ(r.waiter.Wait({a.side.get()}, 0, 0, r.Reader('a')), Waiter::Result::kDone);
  EXPECT_EQ(r.read, "");
}

TEST(PollWaiter, AWatchedDescriptorRunsItsCallbackUntilUnwatched) {
  Rig r;
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  int ready = 0;
  r.waiter.Watch(p[0], [&] { ++ready; });
  ASSERT_EQ(::write(p[1], "s", 1), 1);
  EXPECT_EQ(r.waiter.Wait({}, 1000, 1000, r.Reader('x')), Waiter::Result::kDone);
  EXPECT_EQ(ready, 1);
  r.waiter.Unwatch(p[0]);
  // Nothing is left to wait on: without a limit the wait could never end.
  EXPECT_EQ(r.waiter.Wait({}, -1, -1, r.Reader('x')), Waiter::Result::kNothingToWaitFor);
  EXPECT_EQ(ready, 1);
  ::close(p[0]);
  ::close(p[1]);
}

TEST(PollWaiter, WithNoDescriptorsALimitedWaitSleepsOnTheClock) {
  Rig r;
  const int64_t before = r.clock.MonotonicMs();
  EXPECT_EQ(r.waiter.Wait({}, 250, -1, r.Reader('x')), Waiter::Result::kDone);
  EXPECT_EQ(r.clock.MonotonicMs(), before + 250);
}

TEST(PollWaiter, ALineWithRoomAgainGetsItsWaitingOutput) {
  Rig r;
  Line a;
  Endpoint& ep = a.side->endpoint();
  const std::string big(256 * 1024, 'x');
  for (size_t sent = 0; ep.Pending() == 0 && sent < 4 * big.size(); sent += 4096)
    ep.Write(std::string_view(big).substr(0, 4096));
  ASSERT_GT(ep.Pending(), 0u);
  const size_t pending = ep.Pending();
  char buf[65536];
  while (::recv(a.peer, buf, sizeof buf, MSG_DONTWAIT) > 0) {
  }
  EXPECT_EQ(r.waiter.Wait({a.side.get()}, 1000, 1000, r.Reader('a')), Waiter::Result::kDone);
  EXPECT_LT(ep.Pending(), pending);
  EXPECT_EQ(r.read, "");
}

}  // namespace
}  // namespace kit
