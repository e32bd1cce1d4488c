#include "door/line/kit_line.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/unique_fd.h"

namespace kit {
namespace {

// A listener on 127.0.0.1 (or ::1) with a free port; `backlog` as listen
// takes it.
platform::UniqueFd Listener(int backlog, int* port, bool ipv6 = false) {
  platform::UniqueFd fd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_storage ss{};
  socklen_t len;
  if (ipv6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  }
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&ss), len), 0);
  EXPECT_EQ(::listen(fd.get(), backlog), 0);
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&ss), &len);
  *port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  return fd;
}

// A port alone is this machine, whether the BBS listens on IPv4 or IPv6.
TEST(ConnectToBbs, ReachesTheBbsThatWaitsWithOrWithoutAHost) {
  int port = 0, port6 = 0;
  const platform::UniqueFd bbs = Listener(1, &port);
  const platform::UniqueFd bbs6 = Listener(1, &port6, /*ipv6=*/true);
  struct Case {
    std::string where;
    int listener;
  } cases[] = {
      {std::to_string(port), bbs.get()},
      {"127.0.0.1:" + std::to_string(port), bbs.get()},
      {"localhost:" + std::to_string(port), bbs.get()},
      {std::to_string(port6), bbs6.get()},
      {"[::1]:" + std::to_string(port6), bbs6.get()},
  };
  for (const auto& [where, listener] : cases) {
    std::string error;
    const platform::UniqueFd door = ConnectToBbs(where, 2000, &error);
    ASSERT_TRUE(door.valid()) << where << ": " << error;
    const platform::UniqueFd accepted(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(accepted.valid());
    ASSERT_EQ(::write(door.get(), "x", 1), 1);
    char c = 0;
    EXPECT_EQ(::read(accepted.get(), &c, 1), 1);
    EXPECT_EQ(c, 'x');
  }
}

// Every way the BBS cannot be reached is one line that names the address
// and says why.
TEST(ConnectToBbs, SaysWhyTheBbsCannotBeReached) {
  int closed_port = 0;
  Listener(1, &closed_port);  // closed at once: nobody listens there now
  // A listener that never accepts, with its one place in the queue taken:
  // the next caller's handshake gets no answer.
  int full_port = 0;
  const platform::UniqueFd full = Listener(0, &full_port);
  std::string unused;
  const platform::UniqueFd first = ConnectToBbs(std::to_string(full_port), 2000, &unused);
  ASSERT_TRUE(first.valid()) << unused;

  struct Case {
    std::string where;
    std::string error;
  } cases[] = {
      {"127.0.0.1:" + std::to_string(closed_port),
       "cannot connect to 127.0.0.1:" + std::to_string(closed_port) + ": Connection refused"},
      {"nosuch.invalid:23", "cannot connect to nosuch.invalid:23: "},
      {std::to_string(full_port),
       "no answer from the BBS at " + std::to_string(full_port) + " within 300 ms"},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto start = std::chrono::steady_clock::now();
    const platform::UniqueFd fd = ConnectToBbs(c.where, 300, &error);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(fd.valid()) << c.where;
    EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.where;
    EXPECT_GT(error.size(), c.error.size() - 1) << error;
    EXPECT_LT(took, std::chrono::seconds(5)) << c.where;
  }
}

}  // namespace
}  // namespace kit
