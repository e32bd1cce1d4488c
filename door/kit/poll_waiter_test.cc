// The wait on real descriptors: input, room on a line that holds output,
// watched descriptors, and a wait that nothing could end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "door/kit/waiter.h"
#include "door/line/fd_endpoint.h"
#include "platform/fake_clock.h"
#include "testing/temp_dir.h"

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
        std::make_unique<FdEndpoint>(platform::UniqueFd(sv[0]), Charset::kCp437, false), false,
        nullptr);
  }
  ~Line() {
    if (peer >= 0) ::close(peer);
  }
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

// A caller's line read at its input rate: what comes faster stays in the
// kernel, not read until the rate allows more, and the line's end is seen
// all the same.
TEST(PollWaiter, ALineAtItsInputRateIsLeftInTheKernelButItsEndIsSeen) {
  Rig r;
  Line a;
  a.side->SetInputRate(100);
  const std::string flood(1000, 'x');
  ASSERT_EQ(::write(a.peer, flood.data(), flood.size()), 1000);
  size_t keys = 0;
  bool open = true;
  const Waiter::ReadSide read = [&](Side& s) {
    std::vector<platform::Key> got;
    open = s.Read(r.clock.MonotonicMs(), got);
    keys += got.size();
  };
  auto waiting = [&] {
    int n = -1;
    ::ioctl(a.side->endpoint().fd(), FIONREAD, &n);
    return n;
  };
  EXPECT_EQ(r.waiter.Wait({a.side.get()}, 0, 0, read), Waiter::Result::kDone);
  EXPECT_EQ(keys, 100u);  // a second's worth at once
  EXPECT_EQ(waiting(), 900);
  EXPECT_TRUE(a.side->input_held(r.clock.MonotonicMs()));
  EXPECT_EQ(a.side->input_ready_at(r.clock.MonotonicMs()), r.clock.MonotonicMs() + 320);
  r.waiter.Wait({a.side.get()}, 0, 0, read);
  EXPECT_EQ(keys, 100u) << "read while the rate was used up";
  r.clock.Advance(500);
  r.waiter.Wait({a.side.get()}, 0, 0, read);
  EXPECT_EQ(keys, 150u);
  EXPECT_EQ(waiting(), 850);
  // The caller hangs up with the rest unread: the end comes at once.
  ::close(a.peer);
  a.peer = -1;
  r.waiter.Wait({a.side.get()}, 1000, 1000, read);
  EXPECT_FALSE(open);
  EXPECT_EQ(keys, 150u) << "the flood's rest is no one's keys";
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

// An endpoint on a descriptor the test owns, so that the test may close it
// and give its number to another.
class BorrowedFd : public Endpoint {
 public:
  explicit BorrowedFd(int fd) : fd_(fd) {}
  int fd() const override { return fd_; }
  std::string Read(bool* closed) override {
    *closed = false;
    char buf[64];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  }
  void Write(std::string_view) override {}
  Charset charset() const override { return Charset::kCp437; }

 private:
  int fd_;
};

// What the sides read, in order.
struct Taken {
  std::string bytes;
  Waiter::ReadSide Reader() {
    return [this](Side& s) {
      bool closed = false;
      bytes += s.endpoint().Read(&closed);
    };
  }
};

struct Kind {
  const char* name;
  int (*open)(int fds[2]);
};
const Kind kKinds[] = {
    {"pipe", [](int fds[2]) { return ::pipe2(fds, O_CLOEXEC); }},
    {"socket pair",
     [](int fds[2]) { return ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds); }},
};

// The kit looks after every output operation; each look is to find what
// was typed since the last one, however often nothing was.
TEST(PollWaiter, ALookFindsWhatCameSinceTheLastOne) {
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    int fds[2];
    ASSERT_EQ(kind.open(fds), 0);
    Rig r;
    Side side(std::make_unique<BorrowedFd>(fds[0]), true, nullptr);
    Taken taken;
    for (const char key : std::string("abc")) {
      for (int i = 0; i < 3; ++i) r.waiter.Wait({&side}, 0, 0, taken.Reader());
      ASSERT_EQ(::write(fds[1], &key, 1), 1);
      EXPECT_EQ(r.waiter.Wait({&side}, 0, 0, taken.Reader()), Waiter::Result::kDone);
      EXPECT_EQ(taken.bytes.back(), key);
    }
    EXPECT_EQ(taken.bytes, "abc");
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

// A number closed and handed to another descriptor between two waits: what
// is waited on is the new one, whether it came as a watch or as a side's
// new endpoint.
TEST(PollWaiter, ANumberGivenToAnotherDescriptorIsWaitedOnAsTheNewOne) {
  for (const bool watched : {true, false}) {
    SCOPED_TRACE(watched ? "watched" : "a side's");
    Rig r;
    int a[2];
    ASSERT_EQ(::pipe2(a, O_CLOEXEC), 0);
    const int number = a[0];
    int ready = 0;
    std::unique_ptr<Side> side;
    std::vector<Side*> sides;
    if (watched) {
      r.waiter.Watch(number, [&] { ++ready; });
    } else {
      side = std::make_unique<Side>(std::make_unique<BorrowedFd>(number), true, nullptr);
      sides.push_back(side.get());
    }
    Taken taken;
    EXPECT_EQ(r.waiter.Wait(sides, 0, 0, taken.Reader()), Waiter::Result::kDone);
    ::close(a[0]);
    ::close(a[1]);
    int b[2];
    ASSERT_EQ(::pipe2(b, O_CLOEXEC), 0);
    if (b[0] != number) {
      ASSERT_EQ(::dup2(b[0], number), number);
      ::close(b[0]);
    }
    if (watched) {
      r.waiter.Watch(number, [&] { ++ready; });
    } else {
      side->Replace(std::make_unique<BorrowedFd>(number));
    }
    ASSERT_EQ(::write(b[1], "k", 1), 1);
    EXPECT_EQ(r.waiter.Wait(sides, 1000, 1000, taken.Reader()), Waiter::Result::kDone);
    EXPECT_EQ(watched ? ready : static_cast<int>(taken.bytes.size()), 1);
    ::close(number);
    ::close(b[1]);
  }
}

// stdin may be a file (a door tried out with `< keys.txt`): such a line is
// always ready, as poll() has it, though epoll cannot wait on it.
TEST(PollWaiter, AFileAsInputIsReadAtOnce) {
  testing_support::TempDir dir;
  testing_support::WriteFileBytes(dir.File("keys"), "xyz");
  const int fd = ::open(dir.File("keys").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  Rig r;
  Line other;
  Side side(std::make_unique<BorrowedFd>(fd), true, nullptr);
  Taken taken;
  EXPECT_EQ(r.waiter.Wait({&side, other.side.get()}, 1000, 1000, taken.Reader()),
            Waiter::Result::kDone);
  EXPECT_EQ(taken.bytes, "xyz");
  // The socket beside it is still waited on.
  ASSERT_EQ(::write(other.peer, "k", 1), 1);
  EXPECT_EQ(r.waiter.Wait({&side, other.side.get()}, 1000, 1000, taken.Reader()),
            Waiter::Result::kDone);
  EXPECT_EQ(taken.bytes, "xyzk");
  ::close(fd);
}

}  // namespace
}  // namespace kit
