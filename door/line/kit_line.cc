/*
 * Decides how the door reaches its caller, opens that line and, where a terminal is left for it,
 * the sysop's console, and returns both endpoints. OpenLine drives the work: it opens /dev/tty
 * first because ChooseLine needs to know whether stdin is that terminal, then builds the remote
 * endpoint, probes its charset, and last decides whether the terminal becomes the local side. A
 * failure comes back as an empty result with the reason in *error.
 */
#include "door/line/kit_line.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include "door/line/charset_probe.h"
#include "door/line/fd_endpoint.h"
#include "platform/charset.h"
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

// Blocks until one caller connects. The listening socket closes on return, so the port takes no
// second caller.
platform::UniqueFd AcceptOneCaller(const std::string& where, std::string* error, int* bound_port) {
  // "2323" listens on loopback only. "[::1]:2323" splits at its last colon, and the brackets come
  // off to leave "::1".
  std::string host = "127.0.0.1", port = where;
  const size_t colon = where.rfind(':');
  if (colon != std::string::npos) {
    host = where.substr(0, colon);
    port = where.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
      host = host.substr(1, host.size() - 2);
  }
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
  // Tries each resolved address until one listens; the reset after a failure keeps lfd invalid,
  // which lets the loop go on.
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
  // Read back from the socket, so a requested port 0 yields the port the kernel picked. It is
  // stored before the wait for a caller begins.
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

// How long the caller's terminal has to answer which charset it shows.
constexpr int kCharsetProbeMs = 1000;

std::optional<OpenedLine> OpenLine(const KitOptions& o, const KitSettings& settings,
                                   const DropFile& drop, std::string* error) {
  // The settings give the charset unless the options name one; it is also the fallback when
  // probing finds nothing.
  platform::Charset caller_cs = settings.charset;
  if (o.charset == KitOptions::CallerCharset::kCp437) caller_cs = platform::Charset::kCp437;
  if (o.charset == KitOptions::CallerCharset::kUtf8) caller_cs = platform::Charset::kUtf8;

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
      // Tested before UniqueFd takes the number, so a wrong handle, such as an open file's, is not
      // closed here.
      if (socket_fd < 0 || !IsSocket(socket_fd)) {
        *error = "handle " + std::to_string(socket_fd) + " is no socket";
        return std::nullopt;
      }
      NoDelay(socket_fd);
      remote = MakeTelnetEndpoint(platform::UniqueFd(socket_fd), caller_cs);
      break;
    case KitOptions::Line::kListen: {
      if (tty.valid()) {
        const std::string msg = "Waiting for a caller on " + o.listen + " ...\r\n";
        (void)!::write(tty.get(), msg.data(), msg.size());
      }
      platform::UniqueFd fd = AcceptOneCaller(o.listen, error);
      if (!fd.valid()) return std::nullopt;
      auto telnet = MakeTelnetEndpoint(std::move(fd), caller_cs);
      // Only this connection was accepted by the door itself and ends with it, so only here does
      // the close linger.
      telnet->LingerAtClose();
      remote = std::move(telnet);
      break;
    }
    // A local session has no remote side. ChooseLine never returns kAuto; the case just completes
    // the switch.
    case KitOptions::Line::kLocal:
    case KitOptions::Line::kAuto:
      break;
  }
  // charset = auto: the caller's terminal is asked, unless it takes no
  // codes at all (it would show the question); where it does not tell, its
  // name and emulation may.
  const Emulation emulation = settings.emulation_auto ? drop.user.emulation : settings.emulation;
  if (remote && o.charset == KitOptions::CallerCharset::kDefault && settings.charset_auto &&
      emulation != Emulation::kAscii) {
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
    // Raw mode starts here, after the error returns above, so a line that failed to open leaves
    // the console's modes alone.
    local = MakeTerminalEndpoint(std::move(tty),
                                 platform::CharsetOfLocale().value_or(platform::Charset::kCp437));
  }
  // Reached, for example, by a local session started without a controlling terminal.
  if (!local && !remote) {
    *error = "no caller's line and no console";
    return std::nullopt;
  }
  // Either side may be null, but never both.
  return OpenedLine{std::move(local), std::move(remote)};
}

}  // namespace kit
