/*
 * Passes a web console's address to doors through a one-line file whose lock tells whether its
 * writer still runs. PublishWebLink() takes the exclusive lock and writes the line;
 * WebConsoleLink() tries a shared lock and goes on to check the file and the line only when that
 * is refused. The publisher must keep the returned descriptor open, since closing it gives up the
 * lock.
 */
#include "door/attach/web_link.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kit {
namespace {

constexpr size_t kMaxLink = 2048;

// Bytes from 0x80 up are refused whether char is signed or not: as signed values they are negative
// and fail the first test.
bool Printable(const std::string& text) {
  for (char c : text)
    if (c <= ' ' || c >= 0x7F) return false;
  return !text.empty();
}

}  // namespace

std::string WebLinkPath(const std::string& console_dir) { return console_dir + "/web.url"; }

std::string WebConsoleLink(const std::string& console_dir, int node) {
  const platform::UniqueFd link(
      ::open(WebLinkPath(console_dir).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  const int fd = link.get();
  if (fd < 0) return "";
  std::string line;
  struct stat st;
  // Locked by the web console while it runs: the shared lock is refused.
  const bool running = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  if (running && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) == 0) {
    char buf[kMaxLink + 1];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n > 0) line.assign(buf, static_cast<size_t>(n));
  }
  // A line without its end is refused, which also covers one too long for the buffer.
  const size_t end = line.find('\n');
  if (end == std::string::npos) return "";
  line.resize(end);
  if (!Printable(line) || line.find("?token=") == std::string::npos) return "";
  return line + "&node=" + std::to_string(node);
}

platform::UniqueFd PublishWebLink(const std::string& console_dir, const std::string& url,
                                  std::string* error) {
  const std::string path = WebLinkPath(console_dir);
  // The lock is taken before the line is written, so a door never reads a
  // half-written one as a running web console's.
  platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) {
    *error = path + ": " + std::strerror(errno);
    return fd;
  }
  if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    *error = errno == EWOULDBLOCK ? "another web console runs for " + console_dir
                                  : path + ": " + std::strerror(errno);
    return platform::UniqueFd();
  }
  const std::string line = url + "\n";
  // The mode given to open() counts only for a new file, so fchmod() narrows one that already
  // existed; truncating keeps the tail of a longer old line from staying behind.
  if (::fchmod(fd.get(), 0600) != 0 || ::ftruncate(fd.get(), 0) != 0 ||
      ::pwrite(fd.get(), line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
    *error = path + ": " + std::strerror(errno);
    return platform::UniqueFd();
  }
  return fd;
}

}  // namespace kit
