#include "door/console/console_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "door/attach/console_protocol.h"
#include "door/bbs/kit_signals.h"
#include "platform/tty.h"

namespace console {
namespace {

constexpr const char* kEnterScreen = "\x1b[?1049h";
constexpr const char* kLeaveScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";
constexpr int kDetachWaitMs = 1000;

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

bool SendFrame(int sock, kit::FrameType type, std::string_view payload) {
  const std::string f = kit::Frame(type, payload);
  std::string_view rest = f;
  while (!rest.empty()) {
    const ssize_t n = ::send(sock, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    rest.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

void SendSize(int sock, int tty) {
  int cols, rows;
  if (platform::TerminalSize(tty, &cols, &rows))
    SendFrame(sock, kit::FrameType::kSize,
              std::to_string(std::min(cols, 999)) + "x" + std::to_string(std::min(rows, 999)));
}

void PlayTone(kit::ToneSink* tones, std::string_view payload) {
  if (tones == nullptr) return;
  int hz = 0, ms = 0;
  if (!kit::ParseTone(payload, &hz, &ms)) return;
  if (hz == 0 || ms == 0)
    tones->Silence();
  else
    tones->Tone(hz, ms);
}

}  // namespace

SessionEnd RunSession(int sock, int tty_in, int tty_out, kit::ToneSink* tones) {
  SessionEnd end;
  const int signals = kit::InstallSignalPipe();
  {
    // The door's Alt hot keys need Alt as Esc and the key.
    platform::RawMode raw(tty_in, platform::SignalPolicy::kCallerHandles,
                          platform::kEscBeforeAltKeys);
    WriteAll(tty_out, kEnterScreen);
    kit::FrameReader reader;
    bool detaching = false;
    auto detach_deadline = std::chrono::steady_clock::time_point::max();
    bool running = true;
    while (running) {
      pollfd fds[3] = {
          {sock, POLLIN, 0}, {detaching ? -1 : tty_in, POLLIN, 0}, {signals, POLLIN, 0}};
      int timeout = -1;
      if (detaching) {
        timeout = static_cast<int>(
            std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     detach_deadline - std::chrono::steady_clock::now())
                                     .count()));
      }
      const int n = ::poll(fds, signals >= 0 ? 3 : 2, timeout);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 && detaching) break;  // the door did not confirm; it goes on anyway
      if (fds[2].revents != 0) {
        const int sig = kit::TakeSignal(signals);
        if (sig == SIGWINCH) {
          SendSize(sock, tty_in);
        } else if (sig > 0 && !detaching) {
          SendFrame(sock, kit::FrameType::kDetach, "");
          end.why = "ended by " + kit::SignalName(sig) + "; the door goes on";
          end.detached = true;
          break;
        }
      }
      if (fds[1].revents != 0) {
        char buf[4096];
        const ssize_t got = ::read(tty_in, buf, sizeof buf);
        if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) {
          SendFrame(sock, kit::FrameType::kDetach, "");
          end.why = "the terminal went away";
          end.detached = true;
          break;
        }
        const std::string_view keys(buf, got > 0 ? static_cast<size_t>(got) : 0);
        const size_t at = keys.find(kit::kDetachKey);
        const std::string_view before = keys.substr(0, at);
        if (!before.empty()) SendFrame(sock, kit::FrameType::kKeys, before);
        if (at != std::string_view::npos) {
          SendFrame(sock, kit::FrameType::kDetach, "");
          detaching = true;
          detach_deadline =
              std::chrono::steady_clock::now() + std::chrono::milliseconds(kDetachWaitMs);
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
        reader.Feed(std::string_view(buf, static_cast<size_t>(got)));
        kit::FrameType type;
        std::string payload;
        while (running && reader.Next(&type, &payload)) {
          if (type == kit::FrameType::kOutput && !detaching) {
            WriteAll(tty_out, payload);
          } else if (type == kit::FrameType::kTone) {
            PlayTone(tones, payload);
          } else if (type == kit::FrameType::kEnd) {
            // The door's word on why, unless the sysop asked to go.
            if (!detaching) end.why = payload;
            running = false;
          }
        }
      }
    }
    if (tones != nullptr) tones->Silence();
    WriteAll(tty_out, kLeaveScreen);
  }
  kit::RemoveSignalPipe();
  return end;
}

}  // namespace console
