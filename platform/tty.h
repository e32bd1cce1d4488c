// Raw mode on a terminal, restored through one path on every exit: normal
// return, SIGINT, SIGTERM, SIGHUP and crash signals.
#pragma once

namespace platform {

class RawMode {
 public:
  // Puts the terminal on fd into raw mode (no echo, no line buffering, no
  // signal keys, no output processing). Does nothing when fd is no terminal.
  explicit RawMode(int fd);
  ~RawMode();  // restores
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  bool active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
};

// Restores every terminal that is in raw mode now; safe in a signal handler.
void RestoreTerminals();

// The size of the terminal on fd, false when fd is no terminal.
bool TerminalSize(int fd, int* cols, int* rows);

}  // namespace platform
