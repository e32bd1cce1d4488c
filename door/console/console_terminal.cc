/*
 * Carries bytes between a fresh door socket and a protocol engine until the engine has its first
 * answer. Both connects open the socket, then hand Exchange the engine's hello and a callback that
 * feeds the engine and says whether it has enough. The charset is process-wide state: it has to be
 * set before a hello is built to have an effect on it.
 */
#include "door/console/console_terminal.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>

#include "door/attach/console_connect.h"
#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/tty.h"

namespace console {
namespace {

std::optional<platform::Charset> g_charset_given;

// Sends `hello` on a fresh connection and gives what the door says to `fed`
// until it has enough; false when the door closes or the time runs out
// first.
bool Exchange(int fd, const std::string& hello, int timeout_ms,
              const std::function<bool(std::string_view)>& fed) {
  // A refusal comes before the door reads the hello: it may be there even
  // when the hello could not be sent.
  (void)!::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
  platform::Clock& clock = platform::SystemClock();
  // The deadline is fixed once and the rest worked out anew each round, so signals and partial
  // answers do not stretch it: with 3000 ms given and 1200 gone, poll gets 1800.
  const int64_t end = clock.MonotonicMs() + timeout_ms;
  for (;;) {
    const int64_t left = end - clock.MonotonicMs();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0) return false;
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means that the door closed the connection before the answer was complete.
    if (n <= 0) return false;
    if (fed(std::string_view(buf, static_cast<size_t>(n)))) return true;
  }
}

}  // namespace

void SetTerminalCharset(platform::Charset charset) { g_charset_given = charset; }

platform::Charset TerminalCharset() {
  if (g_charset_given) return *g_charset_given;
  // A locale that names no known charset falls back to CP437.
  return platform::CharsetOfLocale().value_or(platform::Charset::kCp437);
}

kit::ConsoleHello HelloFor(kit::ConsoleHello::Request request, int tty_fd) {
  kit::ConsoleHello h;
  h.request = request;
  h.charset = TerminalCharset();
  int cols, rows;
  if (platform::TerminalSize(tty_fd, &cols, &rows)) {
    // Larger terminals are reported as 999; when the size cannot be had, the hello keeps its
    // defaults.
    h.cols = std::min(cols, 999);
    h.rows = std::min(rows, 999);
  }
  return h;
}

platform::UniqueFd ConnectClient(const std::string& path, uid_t doors_user,
                                 kit::ConsoleClient* client, kit::ConsoleEvent* answer,
                                 std::string* error, int timeout_ms) {
  platform::UniqueFd fd = kit::ConnectConsoleSocket(path, doors_user, error);
  if (!fd.valid()) return fd;
  // An answer may come in pieces: Next gives false until one is whole, and Exchange then waits for
  // more bytes.
  if (Exchange(fd.get(), client->Hello(), timeout_ms, [&](std::string_view bytes) {
        client->Feed(bytes);
        return client->Next(answer);
      }))
    return fd;
  *error = "the door does not answer";
  return platform::UniqueFd();
}

platform::UniqueFd ConnectWatch(const std::string& path, uid_t doors_user, kit::StatusWatch* watch,
                                std::string* error, int timeout_ms, pid_t* door_pid) {
  platform::UniqueFd fd = kit::ConnectConsoleSocket(path, doors_user, error, door_pid);
  if (fd.valid() && !Exchange(fd.get(), watch->Hello(), timeout_ms, [&](std::string_view bytes) {
        watch->Feed(bytes);
        return watch->told();
      })) {
    *error = "the door does not answer";
    fd.reset();
  }
  // Reached by a failed connect and by a silent door alike; *error is filled by then in both
  // cases.
  if (!fd.valid()) watch->Lost(*error);
  return fd;
}

}  // namespace console
