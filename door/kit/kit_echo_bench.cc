// Key-to-echo time on loopback: a kit serving a telnet caller over TCP on
// 127.0.0.1, a door that draws every key it reads, and a client that sends
// one key at a time and waits until its echo arrives. Prints the median and
// the 99th percentile over 1,000 keys, and the bytes per echo.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "door/kit/door_kit.h"
#include "door/kit/echo_door.h"
#include "door/line/fd_endpoint.h"

namespace {

constexpr int kKeys = 1000;
constexpr int kKeysPerSecond = 180;
constexpr std::string_view kLetters = testing_support::kEchoLetters;

int Listen(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 1);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

void Door(int listen_fd) {
  const int fd = ::accept(listen_fd, nullptr, nullptr);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  kit::KitOptions o;
  o.home = "/nonexistent/";  // no settings, no drop file
  kit::DoorKit k(o, nullptr,
                 kit::MakeTelnetEndpoint(platform::UniqueFd(fd), platform::Charset::kCp437),
                 platform::SystemClock());
  testing_support::RunEchoDoor(k);
}

}  // namespace

int main() {
  int port = 0;
  const int lfd = Listen(&port);
  std::thread door(Door, lfd);

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    std::perror("connect");
    return 1;
  }
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  char buf[65536];
  auto receive_until = [&](char want, std::string* got) {
    for (;;) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return false;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got->append(buf, static_cast<size_t>(n));
      if (want != 0 && got->find(want) != std::string::npos) return true;
    }
  };
  std::string first;
  // The negotiation and the first screen.
  {
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 300) > 0 && ::recv(fd, buf, sizeof buf, 0) > 0) {
    }
  }

  std::vector<double> us;
  size_t bytes = 0;
  // Below the rate at which the kit takes a caller's keys in: faster keys
  // are a flood, read and dropped.
  const auto paced_from = std::chrono::steady_clock::now();
  for (int i = 0; i < kKeys; ++i) {
    std::this_thread::sleep_until(paced_from +
                                  std::chrono::microseconds(int64_t{i} * 1000000 / kKeysPerSecond));
    const char key = kLetters[static_cast<size_t>(i) % kLetters.size()];
    std::string got;
    const auto t0 = std::chrono::steady_clock::now();
    ::send(fd, &key, 1, 0);
    if (!receive_until(key, &got)) {
      std::fprintf(stderr, "no echo for key %d\n", i);
      return 1;
    }
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    bytes += got.size();
  }
  ::close(fd);
  door.join();
  ::close(lfd);

  std::sort(us.begin(), us.end());
  std::printf("key-to-echo on loopback telnet, %d keys: median %.0f us, 99th percentile %.0f us\n",
              kKeys, us[us.size() / 2], us[us.size() * 99 / 100]);
  std::printf("bytes on the caller's line per echo: %.1f\n", static_cast<double>(bytes) / kKeys);
  return 0;
}
