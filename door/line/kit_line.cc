#include "door/line/kit_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include "door/attach/console_protocol.h"
#include "door/line/charset_probe.h"
#include "door/line/fd_endpoint.h"
#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/controlling_terminal.h"

namespace kit {
namespace {

// Sends small writes at once instead of holding them for earlier acknowledgements. The result is
// ignored, so a socket that is not TCP keeps working without the option.
void NoDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A closed or negative descriptor fails fstat and counts as no socket, just like a plain file.
bool IsSocket(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// [HOST:]PORT, a host in brackets for IPv6; 127.0.0.1 without one.
void SplitHostPort(const std::string& where, std::string* host, std::string* port) {
  *host = "127.0.0.1";
  *port = where;
  const size_t colon = where.rfind(':');
  if (colon == std::string::npos) return;
  *host = where.substr(0, colon);
  *port = where.substr(colon + 1);
  if (host->size() >= 2 && host->front() == '[' && host->back() == ']')
    *host = host->substr(1, host->size() - 2);
}

// One address tried until `deadline`: the connected socket, or none with
// errno set (ETIMEDOUT when the deadline passed first).
platform::UniqueFd ConnectBy(const addrinfo& a, int64_t deadline) {
  platform::UniqueFd fd(
      ::socket(a.ai_family, a.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a.ai_protocol));
  if (!fd.valid()) return fd;
  if (::connect(fd.get(), a.ai_addr, a.ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return platform::UniqueFd();
    for (;;) {
      const int64_t left = deadline - platform::SystemClock().MonotonicMs();
      if (left <= 0) {
        errno = ETIMEDOUT;
        return platform::UniqueFd();
      }
      pollfd p{fd.get(), POLLOUT, 0};
      const int n = ::poll(&p, 1, static_cast<int>(left));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return platform::UniqueFd();
      if (n > 0) break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return platform::UniqueFd();
    if (err != 0) {
      errno = err;
      return platform::UniqueFd();
    }
  }
  // Blocking again, as a socket the BBS hands over is: the endpoint sets
  // what it needs and puts it back.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

// An explicit option wins over the drop file. *socket_fd is written only when the drop file
// supplies the socket, so otherwise the value passed in stands.
KitOptions::Line ChooseLine(const KitOptions& options, const DropFile& drop, bool stdin_is_console,
                            int* socket_fd) {
  if (options.line != KitOptions::Line::kAuto) return options.line;
  if (drop.kind == DropFile::Kind::kDoor32) {
    if (drop.comm_type == 0) return KitOptions::Line::kLocal;
    // Type 2 with handle 7 gives kSocket on 7; type 2 with handle -1, or any other nonzero type,
    // falls through to stdio.
    if (drop.comm_type == 2 && drop.comm_handle >= 0) {
      *socket_fd = drop.comm_handle;
      return KitOptions::Line::kSocket;
    }
    return KitOptions::Line::kStdio;
  }
  // A BBS may run a remote caller's door on a pseudo terminal, which is then
  // the door's own terminal too: only a local logon makes it the sysop's.
  if (stdin_is_console && (drop.kind == DropFile::Kind::kNone || drop.com0))
    return KitOptions::Line::kLocal;
  return KitOptions::Line::kStdio;
}

platform::UniqueFd AcceptOneCaller(const std::string& where, std::string* error, int* bound_port) {
  std::string host, port;
  SplitHostPort(where, &host, &port);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
    *error = "cannot listen on " + where + ": " + gai_strerror(rc);
    return platform::UniqueFd();
  }
  platform::UniqueFd lfd;
  std::string why;
  for (addrinfo* a = res; a != nullptr && !lfd.valid(); a = a->ai_next) {
    lfd.reset(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!lfd.valid()) continue;
    int one = 1;
    ::setsockopt(lfd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(lfd.get(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(lfd.get(), 1) != 0) {
      why = std::strerror(errno);
      lfd.reset();
    }
  }
  ::freeaddrinfo(res);
  if (!lfd.valid()) {
    *error = "cannot listen on " + where + ": " + why;
    return lfd;
  }
  if (bound_port != nullptr) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(lfd.get(), reinterpret_cast<sockaddr*>(&ss), &len);
    *bound_port = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                                 : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
  }
  int fd;
  do {
    fd = ::accept4(lfd.get(), nullptr, nullptr, SOCK_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = "no caller on " + where + ": " + std::strerror(errno);
    return platform::UniqueFd();
  }
  NoDelay(fd);
  return platform::UniqueFd(fd);
}

platform::UniqueFd ConnectToBbs(const std::string& where, int timeout_ms, std::string* error) {
  std::string host, port;
  SplitHostPort(where, &host, &port);
  // A port alone: this machine's loopback, IPv6 and IPv4, whichever the BBS
  // listens on.
  const bool loopback = where.find(':') == std::string::npos;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* res = nullptr;
  if (int rc = ::getaddrinfo(loopback ? nullptr : host.c_str(), port.c_str(), &hints, &res);
      rc != 0) {
    *error = "cannot connect to " + where + ": " +
             (rc == EAI_SYSTEM ? std::string(std::strerror(errno)) : gai_strerror(rc));
    return platform::UniqueFd();
  }
  const int64_t deadline = platform::SystemClock().MonotonicMs() + timeout_ms;
  platform::UniqueFd fd;
  int why = 0;
  for (addrinfo* a = res; a != nullptr && !fd.valid(); a = a->ai_next) {
    fd = ConnectBy(*a, deadline);
    if (!fd.valid()) why = errno;
    if (why == ETIMEDOUT) break;
  }
  ::freeaddrinfo(res);
  if (fd.valid()) {
    NoDelay(fd.get());
  } else if (why == ETIMEDOUT) {
    *error = "no answer from the BBS at " + where + " within " +
             (timeout_ms % 1000 == 0 ? std::to_string(timeout_ms / 1000) + " seconds"
                                     : std::to_string(timeout_ms) + " ms");
  } else {
    *error = "cannot connect to " + where + ": " + std::strerror(why);
  }
  return fd;
}

// How long the caller's terminal has to answer which charset it shows.
constexpr int kCharsetProbeMs = 1000;

std::optional<OpenedLine> OpenLine(const KitOptions& o, const KitSettings& settings,
                                   const DropFile& drop, std::string* error,
                                   const platform::Texts& texts) {
  // AVATAR callers have a charset of their own (DOS terminals know no
  // UTF-8); the command line wins over both.
  const Emulation emulation = settings.emulation_auto ? drop.user.emulation : settings.emulation;
  CharsetChoice cs = ChooseCharset(settings, emulation);
  if (o.charset == KitOptions::CallerCharset::kCp437) cs = {platform::Charset::kCp437, false};
  if (o.charset == KitOptions::CallerCharset::kUtf8) cs = {platform::Charset::kUtf8, false};
  const platform::Charset caller_cs = cs.charset;

  platform::UniqueFd tty(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
  int socket_fd = o.socket_fd;
  const KitOptions::Line line =
      ChooseLine(o, drop, tty.valid() && platform::IsControllingTerminal(0), &socket_fd);

  std::unique_ptr<FdEndpoint> remote;
  switch (line) {
    case KitOptions::Line::kStdio:
      remote = MakeStdioEndpoint(0, 1, caller_cs, settings.telnet);
      break;
    case KitOptions::Line::kSocket:
      if (socket_fd < 0 || !IsSocket(socket_fd)) {
        *error = "handle " + std::to_string(socket_fd) + " is no socket";
        return std::nullopt;
      }
      NoDelay(socket_fd);
      remote = MakeSocketEndpoint(platform::UniqueFd(socket_fd), caller_cs, settings.telnet);
      break;
    case KitOptions::Line::kListen: {
      if (tty.valid()) {
        const std::string msg =
            ChatText(texts.Format(platform::Text::kKitWaitingForCaller, {{"where", o.listen}}),
                     platform::CharsetOfLocale().value_or(platform::Charset::kCp437)) +
            "\r\n";
        (void)!::write(tty.get(), msg.data(), msg.size());
      }
      platform::UniqueFd fd = AcceptOneCaller(o.listen, error);
      if (!fd.valid()) return std::nullopt;
      remote = MakeSocketEndpoint(std::move(fd), caller_cs, settings.telnet);
      remote->LingerAtClose();
      break;
    }
    case KitOptions::Line::kConnect: {
      // The BBS listens for this door alone and relays its caller there;
      // the connection ends with the door.
      platform::UniqueFd fd = ConnectToBbs(o.connect, kConnectMs, error);
      if (!fd.valid()) return std::nullopt;
      remote = MakeSocketEndpoint(std::move(fd), caller_cs, settings.telnet);
      remote->LingerAtClose();
      break;
    }
    case KitOptions::Line::kLocal:
    case KitOptions::Line::kAuto:
      break;
  }
  // charset = auto: the caller's terminal is asked, unless it takes no
  // codes at all (it would show the question); where it does not tell, its
  // name and emulation may.
  if (remote && cs.ask) {
    std::optional<platform::Charset> shown = ProbeCharset(*remote, kCharsetProbeMs);
    if (!shown) shown = CharsetOfTerminal(remote->terminal_type(), emulation);
    remote->set_charset(shown.value_or(caller_cs));
  }

  // The console is the terminal the door runs in, unless that terminal is
  // the caller's line: one device is never both sides (and /dev/tty is
  // closed again).
  std::unique_ptr<Endpoint> local;
  if (tty.valid() && !(line == KitOptions::Line::kStdio && (platform::IsControllingTerminal(0) ||
                                                            platform::IsControllingTerminal(1)))) {
    local = MakeTerminalEndpoint(std::move(tty),
                                 platform::CharsetOfLocale().value_or(platform::Charset::kCp437));
  }
  if (!local && !remote) {
    *error = "no caller's line and no console";
    return std::nullopt;
  }
  return OpenedLine{std::move(local), std::move(remote)};
}

}  // namespace kit
