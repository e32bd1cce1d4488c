/*
 * Checks the exact bytes PrintErrorLine sends to stderr by pointing that descriptor at a pipe for
 * the length of one call.
 */
#include "platform/error_line.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace platform {
namespace {

// What PrintErrorLine writes to stderr, caught in a pipe.
std::string Printed(std::string_view program, std::string_view message) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  const int saved = ::dup(STDERR_FILENO);
  ::dup2(fds[1], STDERR_FILENO);
  // Nothing reads the pipe during this call, so the line has to fit in the pipe's buffer or the
  // write would block.
  PrintErrorLine(program, message);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ::close(fds[1]);
  std::string out;
  char buf[256];
  // read reports the end only when no write end is left open, so stderr is restored and fds[1]
  // closed before this loop.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
    out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  return out;
}

TEST(PrintErrorLine, TheProgramsNameOnceThenTheMessageAndOneLineEnd) {
  EXPECT_EQ(Printed("tallier", "CHATSTAT.CFG: No such file or directory (error 2)"),
            "tallier: CHATSTAT.CFG: No such file or directory (error 2)\n");
  EXPECT_EQ(Printed("konverso", "unknown option -x\nusage: konverso"),
            "konverso: unknown option -x\nusage: konverso\n");
  EXPECT_EQ(Printed("layouter", ""), "layouter: \n");
}

}  // namespace
}  // namespace platform
