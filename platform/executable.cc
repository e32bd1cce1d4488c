/*
 * Cuts the target of the /proc/self/exe link down to its folder.
 */
#include "platform/executable.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string ExecutableDir() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  // readlink writes no terminating null, so n gives the length.
  const std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/') + 1);
}

}  // namespace platform
