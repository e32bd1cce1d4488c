/*
 * Turns five signals into bytes on a non-blocking pipe, so that they are handled by whoever reads
 * the pipe and not inside a handler. InstallSignalPipe opens the pipe before it hooks the
 * handlers, and TakeSignal takes one byte per call. RemoveSignalPipe puts the saved handlers back
 * before it closes the pipe.
 */
#include "door/bbs/kit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace kit {
namespace {

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH};
constexpr int kCount = 5;
struct sigaction g_old[kCount];
struct sigaction g_old_pipe;
bool g_installed = false;
bool g_pipe_ignored = false;

// May interrupt any code, so it calls just write and restores errno afterwards. When the pipe is
// full the byte is dropped instead of blocking.
void OnSignal(int sig) {
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  if (g_pipe[1] >= 0) (void)!::write(g_pipe[1], &b, 1);
  errno = saved;
}

}  // namespace

void IgnoreBrokenPipe() {
  // A second pass would save SIG_IGN over the real previous handler.
  if (g_pipe_ignored) return;
  struct sigaction ign = {};
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  sigaction(SIGPIPE, &ign, &g_old_pipe);
  g_pipe_ignored = true;
}

int InstallSignalPipe() {
  if (g_installed) return g_pipe[0];
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa = {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &sa, &g_old[i]);
  IgnoreBrokenPipe();
  g_installed = true;
  return g_pipe[0];
}

void RemoveSignalPipe() {
  if (!g_installed) return;
  for (int i = 0; i < kCount; ++i) sigaction(kSignals[i], &g_old[i], nullptr);
  if (g_pipe_ignored) sigaction(SIGPIPE, &g_old_pipe, nullptr);
  g_pipe_ignored = false;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  g_installed = false;
}

int TakeSignal(int fd) {
  unsigned char b = 0;
  // An empty pipe gives -1 at once, which becomes 0.
  ssize_t n = ::read(fd, &b, 1);
  return n == 1 ? b : 0;
}

std::string SignalName(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGWINCH:
      return "SIGWINCH";
  }
  return "signal " + std::to_string(sig);
}

}  // namespace kit
