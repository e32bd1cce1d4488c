#include "door/console/console_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "door/attach/console_client.h"
#include "door/bbs/kit_signals.h"
#include "platform/clock.h"
#include "platform/tty.h"

namespace console {
namespace {

constexpr const char* kEnterScreen = "\x1b[?1049h";
constexpr const char* kLeaveScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr int kDetachWaitMs = 1000;

// Copes with a terminal that is non-blocking: when it is full, waits up to 100 ms for room and
// tries again. Other errors drop the rest without a word.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

bool SendAll(int sock, std::string_view rest) {
  while (!rest.empty()) {
    const ssize_t n = ::send(sock, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void SendSize(int sock, int tty, kit::ConsoleClient& client) {
  int cols, rows;
  if (platform::TerminalSize(tty, &cols, &rows)) SendAll(sock, client.Resize(cols, rows));
}

void PlayTone(kit::ToneSink* tones, int hz, int ms) {
  if (tones == nullptr) return;
  if (hz == 0 || ms == 0)
    tones->Silence();
  else
    tones->Tone(hz, ms);
}

// Shows the client's events; false at the door's end.
// *shown becomes true once the door's screen is on the terminal.
bool Show(kit::ConsoleClient& client, int tty_out, kit::ToneSink* tones, SessionEnd* end,
          bool* shown) {
  kit::ConsoleEvent e;
  while (client.Next(&e)) {
    switch (e.kind) {
      case kit::ConsoleEvent::Kind::kOutput:
        WriteAll(tty_out, e.text);
        *shown = true;
        break;
      case kit::ConsoleEvent::Kind::kTone:
        PlayTone(tones, e.hz, e.ms);
        break;
      case kit::ConsoleEvent::Kind::kEnd:
      case kit::ConsoleEvent::Kind::kRefused:
        // The door's word on why, unless the sysop asked to go.
        if (!client.detaching()) end->why = e.text;
        return false;
      case kit::ConsoleEvent::Kind::kAnswered:
      case kit::ConsoleEvent::Kind::kChatLine:  // not asked for
      case kit::ConsoleEvent::Kind::kRole:
        break;  // a watcher's terminal shows what it may do: the door draws it
    }
  }
  return !client.ended();
}

}  // namespace

SessionEnd RunSession(int sock, kit::ConsoleClient& client, int tty_in, int tty_out,
                      kit::ToneSink* tones, TypedAhead typed_ahead) {
  SessionEnd end;
  const int signals = kit::InstallSignalPipe();
  {
    // The door's Alt hot keys need Alt as Esc and the key.
    platform::RawMode raw(tty_in, platform::SignalPolicy::kCallerHandles,
                          platform::kEscBeforeAltKeys);
    WriteAll(tty_out, kEnterScreen);
    // Keys typed while nothing of the door was shown were meant for
    // something else (a shell, the wait): none may act on its screen.
    const bool drop_unseen = typed_ahead == TypedAhead::kDropped;
    if (drop_unseen) ::tcflush(tty_in, TCIFLUSH);
    bool shown = false;
    platform::Clock& clock = platform::SystemClock();
    int64_t detach_deadline = 0;
    // What came with the door's answer.
    bool running = Show(client, tty_out, tones, &end, &shown);
    while (running) {
      const bool detaching = client.detaching();
      pollfd fds[3] = {
          {sock, POLLIN, 0}, {detaching ? -1 : tty_in, POLLIN, 0}, {signals, POLLIN, 0}};
      int timeout = -1;
      if (detaching) {
        timeout = static_cast<int>(std::max<int64_t>(0, detach_deadline - clock.MonotonicMs()));
      }
      const int n = ::poll(fds, signals >= 0 ? 3 : 2, timeout);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 && detaching) break;  // the door did not confirm; it goes on anyway
      if (fds[2].revents != 0) {
        const int sig = kit::TakeSignal(signals);
        if (sig == SIGWINCH) {
          SendSize(sock, tty_in, client);
        } else if (sig > 0 && !detaching) {
          SendAll(sock, client.Detach());
          end.why = "ended by " + kit::SignalName(sig) + "; the door goes on";
          end.detached = true;
          break;
        }
      }
      if (fds[1].revents != 0) {
        char buf[4096];
        const ssize_t got = ::read(tty_in, buf, sizeof buf);
        if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) {
          SendAll(sock, client.Detach());
          end.why = "the terminal went away";
          end.detached = true;
          break;
        }
        const std::string_view keys(buf, got > 0 ? static_cast<size_t>(got) : 0);
        if (shown || !drop_unseen) SendAll(sock, client.Keys(keys));
        if (client.detaching()) {
          detach_deadline = clock.MonotonicMs() + kDetachWaitMs;
          end.why = "detached; the door goes on";
          end.detached = true;
        }
      }
      if (fds[0].revents != 0) {
        char buf[65536];
        const ssize_t got = ::recv(sock, buf, sizeof buf, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
          if (end.why.empty()) end.why = "the door closed the console";
          break;
        }
        client.Feed(std::string_view(buf, static_cast<size_t>(got)));
        running = Show(client, tty_out, tones, &end, &shown);
      }
    }
    if (tones != nullptr) tones->Silence();
    WriteAll(tty_out, kLeaveScreen);
  }
  kit::RemoveSignalPipe();
  return end;
}

}  // namespace console
