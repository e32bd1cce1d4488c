/*
 * Builds the whole line in memory before writing it to stderr, carries on after a short write or
 * EINTR, and gives up silently on any other failure.
 */
#include "platform/error_line.h"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

void PrintErrorLine(std::string_view program, std::string_view message) {
  std::string line;
  // The 3 covers the colon, the space and the line end.
  line.reserve(program.size() + message.size() + 3);
  line.append(program).append(": ").append(message) += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to say it
    rest.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace platform
