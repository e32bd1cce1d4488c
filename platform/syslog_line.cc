/*
 * Formats a message as a syslog datagram and sends it to a local socket, giving up silently at the
 * first step that fails.
 */
#include "platform/syslog_line.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

// Facility user (1), severity error (3).
constexpr int kPriority = 1 * 8 + 3;

}  // namespace

std::string SyslogDatagram(std::string_view ident, int pid, std::string_view text) {
  std::string shown;
  for (char c : text) {
    // As a signed char, a byte from 128 up would be negative, pass the test for below 32 and
    // become a blank.
    const auto u = static_cast<uint8_t>(c);
    shown += (u < 32 || u == 127) ? ' ' : c;
  }
  return "<" + std::to_string(kPriority) + ">" + std::string(ident) + "[" + std::to_string(pid) +
         "]: " + Cp437ToUtf8(shown);
}

void SendToSyslog(std::string_view ident, std::string_view text) {
  const char* path = std::getenv("KONVERSO_SYSLOG_SOCKET");
  if (path == nullptr || *path == '\0') path = "/dev/log";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A path as long as the array is refused too, since strcpy also needs room for the NUL.
  if (std::strlen(path) >= sizeof addr.sun_path) return;
  std::strcpy(addr.sun_path, path);
  const UniqueFd fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return;
  const std::string datagram = SyslogDatagram(ident, static_cast<int>(::getpid()), text);
  (void)!::sendto(fd.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
                  reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

}  // namespace platform
