#include "tallier/chat_log_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tallier {

namespace {

constexpr std::string_view kHeaderPrefix = "\xB3 User  : ";
constexpr size_t kMaxLine = 255;

bool SameFile(int fd, const std::string& path) {
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

}  // namespace

bool HeaderName(std::string_view line, std::string_view& name) {
  if (line.substr(0, kHeaderPrefix.size()) != kHeaderPrefix) return false;
  name = line.substr(kHeaderPrefix.size(), kMaxLogName);
  return true;
}

ChatLogReader::~ChatLogReader() { Close(); }

bool ChatLogReader::OpenShared(const std::string& path, int& err) {
  Close();
  for (;;) {
    int fd;
    do {
      fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      err = errno;
      return false;
    }
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      close(fd);
      err = EISDIR;
      return false;
    }
    int rc;
    do {
      rc = flock(fd, LOCK_SH);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
      err = errno;
      close(fd);
      return false;
    }
    // The lock belongs to the file that was open; if the name was given to
    // another file meanwhile, that one is the log now.
    if (SameFile(fd, path)) {
      shared_fd_ = fd;
      path_ = path;
      return true;
    }
    close(fd);
  }
}

void ChatLogReader::OpenExclusive(const std::string& path) {
  Close();
  exclusive_ = platform::FileLock(path, true);
  path_ = path;
}

uint64_t ChatLogReader::CountInto(UserChatTable& table,
                                  const std::function<void(uint64_t, uint64_t)>& progress) {
  struct stat st;
  uint64_t size = fstat(fd(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  if (lseek(fd(), 0, SEEK_SET) < 0) platform::ThrowIoError(path_, errno);
  uint64_t headers = 0;
  uint64_t base = 0;  // where the reader started, after a Ctrl-Z
  // About every percent, but neither for every few lines nor rarely.
  const uint64_t step = std::clamp<uint64_t>(size / 100, 64 << 10, 4 << 20);
  uint64_t next_report = step;
  platform::LineReader reader;
  std::string line;
  std::string_view name;
  for (;;) {
    reader.Attach(fd(), path_);
    while (reader.ReadLine(line, kMaxLine)) {
      if (HeaderName(line, name)) {
        table.CountChat(name);
        ++headers;
      }
      if (progress && base + reader.Offset() >= next_report) {
        progress(base + reader.Offset(), size);
        next_report = base + reader.Offset() + step;
      }
    }
    // The reader stops at a Ctrl-Z, as DOS text files end there. In a log
    // that only ever grows by whole lines it is a stray byte of some chat
    // line, and the chats after it must still be counted, above all before
    // the log is emptied.
    base += reader.Offset();
    struct stat now;
    if (fstat(fd(), &now) != 0 || base >= static_cast<uint64_t>(now.st_size)) break;
    if (lseek(fd(), static_cast<off_t>(base), SEEK_SET) < 0) platform::ThrowIoError(path_, errno);
  }
  if (progress) progress(base, size);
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
