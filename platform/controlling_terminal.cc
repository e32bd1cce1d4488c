#include "platform/controlling_terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/unique_fd.h"

namespace platform {
namespace {

// The device the kernel names as our terminal: a pseudo terminal's slave
// side, never its master.
//
// The tty_nr field of /proc/self/stat: the controlling terminal's device,
// 0 for none; -1 when /proc cannot say.
long long ControllingTtyNr() {
  const UniqueFd fd(::open("/proc/self/stat", O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return -1;
  char buf[1024];
  const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
  if (n <= 0) return -1;
  buf[n] = '\0';
  // The command name in parentheses may hold anything, ')' too.
  const char* after = std::strrchr(buf, ')');
  if (after == nullptr) return -1;
  char state;
  int ppid, pgrp, session;
  long long tty_nr = 0;
  if (std::sscanf(after + 1, " %c %d %d %d %lld", &state, &ppid, &pgrp, &session, &tty_nr) != 5)
    return -1;
  return tty_nr;
}

}  // namespace

bool IsControllingTerminal(int fd) {
  if (fd < 0 || !::isatty(fd)) return false;
  const long long tty_nr = ControllingTtyNr();
  if (tty_nr < 0) {
    // Without /proc: the session the terminal belongs to. (The master side
    // of a pseudo terminal answers for its slave here.)
    const pid_t sid = ::tcgetsid(fd);
    return sid >= 0 && sid == ::getsid(0);
  }
  struct stat st;
  if (tty_nr == 0 || ::fstat(fd, &st) != 0) return false;
  const unsigned maj = (tty_nr >> 8) & 0xfff;
  const unsigned min = (tty_nr & 0xff) | ((tty_nr >> 12) & 0xfff00);
  return major(st.st_rdev) == maj && minor(st.st_rdev) == min;
}

}  // namespace platform
