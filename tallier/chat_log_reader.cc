#include "tallier/chat_log_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tallier {

ChatLogReader::~ChatLogReader() { Close(); }

bool ChatLogReader::OpenShared(const std::string& path, int& err) {
  Close();
  // Regular files only: a FIFO or a device would never end the count.
  const int fd = platform::OpenSharedLocked(path);
  if (fd < 0) {
    err = errno;
    return false;
  }
  shared_fd_ = fd;
  path_ = path;
  return true;
}

void ChatLogReader::OpenExclusive(const std::string& path) {
  Close();
  exclusive_ = platform::FileLock(path, true, platform::kPrivateFileMode);
  path_ = path;
}

uint64_t ChatLogReader::CountInto(UserChatTable& table,
                                  const std::function<void(uint64_t, uint64_t)>& progress) {
  struct stat st;
  uint64_t size = fstat(fd(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (lseek(fd(), 0, SEEK_SET) < 0) platform::ThrowIoError(path_, errno);
  uint64_t headers = 0;
  HeaderScan scan([&table, &headers](std::string_view name) {
    table.CountChat(name);
    ++headers;
  });
  uint64_t done = 0;
  // About every percent, but neither for every few lines nor rarely.
  const uint64_t step = std::clamp<uint64_t>(size / 100, 64 << 10, 4 << 20);
  uint64_t next_report = step;
  for (;;) {
    size_t room;
    char* to = scan.Room(room);
    ssize_t n;
    do {
      n = read(fd(), to, room);
    } while (n < 0 && errno == EINTR);
    if (n < 0) platform::ThrowIoError(path_, errno);
    if (n == 0) break;
    scan.Scan(static_cast<size_t>(n));
    done += static_cast<uint64_t>(n);
    if (progress && done >= next_report) {
      progress(done, size);
      next_report = done + step;
    }
  }
  scan.Finish();
  bytes_counted_ = done;
  if (progress) progress(done, size);
  return headers;
}

void ChatLogReader::Clear() {
  int fd = exclusive_.fd();
  int rc;
  do {
    rc = ftruncate(fd, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0 || fsync(fd) < 0) platform::ThrowIoError(path_, errno, true);
}

void ChatLogReader::Close() {
  if (shared_fd_ >= 0) close(shared_fd_);
  shared_fd_ = -1;
  exclusive_ = platform::FileLock();
  path_.clear();
}

}  // namespace tallier
