/*
 * Closes the held descriptor, giving up its number before close(2) so that no later call repeats
 * it.
 */
#include "platform/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

void UniqueFd::reset(int fd) {
  if (fd == fd_) return;
  const int saved = errno;
  Close();
  errno = saved;
  fd_ = fd;
}

bool UniqueFd::Close() {
  if (fd_ < 0) return true;
  const int fd = release();
  return ::close(fd) == 0 || errno == EINTR;
}

}  // namespace platform
