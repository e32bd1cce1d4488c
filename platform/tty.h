// Raw mode on a terminal, restored through one path on every exit: normal
// return, SIGINT, SIGTERM, SIGHUP and crash signals.
#pragma once

#include <string_view>

namespace platform {

// Who answers SIGINT, SIGTERM, SIGHUP and SIGQUIT while a terminal is raw.
enum class SignalPolicy {
  // The program does: it has its own handlers (the door kit closes the door
  // in order from its event loop) and lets RawMode's destructor restore the
  // terminal. RawMode installs nothing for these signals.
  kCallerHandles,
  // RawMode does: on any of them the terminals are restored and the
  // program ends by the signal, as it would have without a handler. For
  // programs without signal handling of their own (layouter, tallier).
  kRestoreAndExit,
};

// Bytes that set terminal modes beyond the line discipline's: `enter` is
// written when raw mode starts, `leave` (at most kMaxLeaveBytes) wherever
// the terminal is restored, a signal handler included.
struct TerminalModes {
  std::string_view enter;
  std::string_view leave;
};
inline constexpr size_t kMaxLeaveBytes = 32;

// A stock xterm sends Alt-H as "è" (the letter with its eighth bit set),
// which no program can tell from a typed "è", unless asked to put an Esc in
// front of it (modes 1036 and 1039, for Meta and for Alt). The terminal's
// own settings are saved first (XTSAVE) and brought back at the end
// (XTRESTORE); terminals that know neither ignore both.
inline constexpr TerminalModes kEscBeforeAltKeys{"\x1b[?1036;1039s\x1b[?1036;1039h",
                                                 "\x1b[?1036;1039r"};

class RawMode {
 public:
  // Puts the terminal on fd into raw mode (no echo, no line buffering, no
  // signal keys, no output processing) and sends `modes.enter`. Does nothing
  // when fd is no terminal. Crash signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE,
  // SIGILL) always restore the terminal first and then take their earlier
  // action (the default, or a sanitizer's report).
  explicit RawMode(int fd, SignalPolicy policy = SignalPolicy::kCallerHandles,
                   TerminalModes modes = {});
  ~RawMode();  // restores
  RawMode(const RawMode&) = delete;
  RawMode& operator=(const RawMode&) = delete;

  bool active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
  int slot_ = -1;
};

// Restores every terminal that is in raw mode now; safe in a signal handler.
void RestoreTerminals();

// The size of the terminal on fd, false when fd is no terminal.
bool TerminalSize(int fd, int* cols, int* rows);

}  // namespace platform
