#include "platform/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

std::string ErrorText(int err) {
  if (err == kNotRegularFile) return "not a regular file";
  return std::strerror(err);
}

UniqueFd OpenRegularFile(const std::string& path) {
  int opened;
  do {
    // O_NONBLOCK: a FIFO without a writer must not stop the program in open.
    opened = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (opened < 0 && errno == EINTR);
  UniqueFd fd(opened);
  if (!fd.valid()) {
    // A socket, or a device without its driver, cannot even be opened.
    if (errno == ENXIO || errno == ENODEV) errno = kNotRegularFile;
    return fd;
  }
  struct stat st;
  int err = 0;
  if (::fstat(fd.get(), &st) != 0) {
    err = errno;
  } else if (S_ISDIR(st.st_mode)) {
    err = EISDIR;
  } else if (!S_ISREG(st.st_mode)) {
    err = kNotRegularFile;
  } else {
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) err = errno;
  }
  if (err != 0) {
    errno = err;
    return UniqueFd();
  }
  return fd;
}

SmallFile ReadSmallFile(const std::string& path, size_t cap) {
  SmallFile file;
  const UniqueFd fd = OpenRegularFile(path);
  if (!fd.valid()) {
    file.error = errno;
    return file;
  }
  file.opened = true;
  char buf[16 * 1024];
  // One byte past the cap tells a file of exactly `cap` bytes from a longer one.
  while (file.bytes.size() <= cap) {
    const size_t want = std::min(sizeof buf, cap + 1 - file.bytes.size());
    const ssize_t n = ::read(fd.get(), buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file.error = errno;
      file.bytes.clear();
      return file;
    }
    if (n == 0) break;
    file.bytes.append(buf, static_cast<size_t>(n));
  }
  if (file.bytes.size() > cap) {
    file.bytes.resize(cap);
    file.truncated = true;
  }
  file.ok = true;
  return file;
}

}  // namespace platform
