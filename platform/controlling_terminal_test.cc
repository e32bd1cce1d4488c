// The controlling terminal told by its device, on real pseudo terminals in a
// session of their own.
#include "platform/controlling_terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {
namespace {

TEST(ControllingTerminal, ThePtyOfOurSessionAndNoOtherDescriptor) {
  int master, slave, other_master, other_slave;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::openpty(&other_master, &other_slave, nullptr, nullptr, nullptr), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Each check a bit of the exit code: 0 is all as it should be.
    int bad = 0;
    if (::setsid() < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) _exit(100);
    if (!IsControllingTerminal(slave)) bad |= 1;
    if (IsControllingTerminal(other_slave)) bad |= 2;
    if (IsControllingTerminal(master)) bad |= 4;
    const int dup_of_slave = ::dup(slave);
    if (!IsControllingTerminal(dup_of_slave)) bad |= 8;
    // The same device opened again by its name is still the same terminal.
    const int again = ::open(::ttyname(slave), O_RDWR | O_NOCTTY);
    if (again < 0 || !IsControllingTerminal(again)) bad |= 16;
    int p[2];
    if (::pipe(p) != 0 || IsControllingTerminal(p[0]) || IsControllingTerminal(-1)) bad |= 32;
    _exit(bad);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  for (int fd : {master, slave, other_master, other_slave}) ::close(fd);
}

TEST(ControllingTerminal, WithoutOneNothingIs) {
  int master, slave;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // a new session has no terminal until it takes one
    _exit(IsControllingTerminal(slave) || IsControllingTerminal(0) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace platform
