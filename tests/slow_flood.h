// A flood of slow connections for the web console's tests and its bench:
// from 127.0.0.2, each sends half a request and reopens as soon as it is
// dropped, as many as `count` at once, until *stop. The caller raises its
// own descriptor limit for them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

namespace web_console_support {

inline void SlowFlood(int port, int count, const std::atomic<bool>* stop, std::atomic<int>* open,
                      std::atomic<long>* reopened) {
  std::vector<pollfd> fds(static_cast<size_t>(count), pollfd{-1, POLLIN, 0});
  auto connect_one = [port](pollfd* p) {
    p->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK + 1);
    if (p->fd >= 0) ::bind(p->fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (p->fd < 0 || ::connect(p->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      if (p->fd >= 0) ::close(p->fd);
      p->fd = -1;
      return;
    }
    const std::string half = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    (void)!::send(p->fd, half.data(), half.size(), MSG_NOSIGNAL);
  };
  while (!*stop) {
    int n = 0;
    for (pollfd& p : fds) {
      if (p.fd < 0) {
        connect_one(&p);
        ++*reopened;
      }
      n += p.fd >= 0;
    }
    *open = n;
    // A peer that reopens at once, with a breath after a refusal.
    if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      char buf[4096];
      if (::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT) <= 0) {
        ::close(p.fd);
        p.fd = -1;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
}

}  // namespace web_console_support
