#include "tallier/chat_log_reader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tallier {

ChatLogReader::~ChatLogReader() { Close(); }

bool ChatLogReader::OpenShared(const std::string& path, int& err) {
  Close();
  // Regular files only: a FIFO or a device would never end the count.
  shared_fd_ = platform::OpenSharedLocked(path);
  if (!shared_fd_.valid()) {
    err = errno;
    return false;
  }
  path_ = path;
  return true;
}

void ChatLogReader::OpenExclusive(const std::string& path) {
  Close();
  exclusive_ = platform::FileLock(path, true, platform::kPrivateFileMode);
  path_ = path;
}

namespace {

// A mapped log that someone shortens makes each access to a page past the
// new end a SIGBUS. While a part of the log is searched, such a page is
// replaced by a page of zeros (which hold no header) and the shortening is
// noted, so the search runs to its end and the count is then refused. A
// SIGBUS elsewhere takes its default action.
std::atomic<const char*> g_part_begin{nullptr};
std::atomic<const char*> g_part_end{nullptr};
volatile sig_atomic_t g_part_shrank = 0;

void OnBusError(int sig, siginfo_t* info, void*) {
  const char* at = static_cast<const char*>(info->si_addr);
  if (at >= g_part_begin.load() && at < g_part_end.load()) {
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    void* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(at) & ~(page - 1));
    if (mmap(start, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
        MAP_FAILED) {
      g_part_shrank = 1;
      return;
    }
  }
  signal(sig, SIG_DFL);  // the access faults again, with the default action
}

class BusErrorGuard {
 public:
  BusErrorGuard() {
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    installed_ = sigaction(SIGBUS, &action, &before_) == 0;
    g_part_shrank = 0;
  }
  ~BusErrorGuard() {
    Watch(nullptr, 0);
    if (installed_) sigaction(SIGBUS, &before_, nullptr);
  }
  BusErrorGuard(const BusErrorGuard&) = delete;
  BusErrorGuard& operator=(const BusErrorGuard&) = delete;

  void Watch(const char* part, size_t size) {
    g_part_begin = part;
    g_part_end = part + size;
  }
  bool shrank() const { return g_part_shrank != 0; }

 private:
  struct sigaction before_ {};
  bool installed_ = false;
};

}  // namespace

uint64_t ChatLogReader::CountInto(UserChatTable& table,
                                  const std::function<void(uint64_t, uint64_t)>& progress,
                                  size_t part) {
  struct stat st;
  if (fstat(fd(), &st) < 0) platform::ThrowIoError(path_, errno);
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  uint64_t headers = 0;
  HeaderScan scan([&table, &headers](std::string_view name) {
    table.CountChat(name);
    ++headers;
  });
  uint64_t done = 0;
  // About every percent, but neither for every few lines nor rarely.
  const uint64_t step = std::clamp<uint64_t>(size / 100, 64 << 10, 4 << 20);
  uint64_t next_report = step;
  auto advanced = [&](uint64_t n) {
    done += n;
    if (progress && done >= next_report) {
      progress(done, size);
      next_report = done + step;
    }
  };
  // A mapped log is searched where it lies in the page cache, with no copy.
  if (part == 0 || size == 0 || !CountMapped(scan, size, part, step, advanced)) {
    CountRead(scan, step, advanced);
  }
  bytes_counted_ = done;
  if (progress) progress(done, size);
  return headers;
}

bool ChatLogReader::CountMapped(HeaderScan& scan, uint64_t size, size_t part, uint64_t step,
                                const std::function<void(uint64_t)>& advanced) {
  // Each part is mapped with the page before it (for the byte before its
  // first candidate) and the page after it (for the bytes that decide its
  // last candidates).
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  static_assert(HeaderScan::kSpan < 4096);
  part = static_cast<size_t>((part + page - 1) / page * page);
  BusErrorGuard guard;
  for (uint64_t at = 0; at < size; at += part) {
    const uint64_t begin = at == 0 ? 0 : at - page;
    const uint64_t end = std::min(size, at + part + page);
    const size_t length = static_cast<size_t>(end - begin);
    void* mapped = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd(), static_cast<off_t>(begin));
    if (mapped == MAP_FAILED) {
      if (at == 0) return false;  // a file system that maps no files: read it
      platform::ThrowIoError(path_, errno);
    }
    const char* bytes = static_cast<const char*>(mapped);
    const size_t from = static_cast<size_t>(at - begin);
    const size_t limit = from + static_cast<size_t>(std::min<uint64_t>(part, size - at));
    guard.Watch(bytes, length);
    for (size_t next = from; next < limit && !guard.shrank();) {
      const size_t to = static_cast<size_t>(std::min<uint64_t>(limit, next + step));
      scan.SearchMapped(bytes, next, to, length, end == size);
      if (!guard.shrank()) advanced(to - next);
      next = to;
    }
    guard.Watch(nullptr, 0);
    munmap(mapped, length);
    if (guard.shrank()) {
      throw platform::IoError(platform::kDosReadFault, path_,
                              "the file was shortened while it was read");
    }
  }
  return true;
}

void ChatLogReader::CountRead(HeaderScan& scan, uint64_t step,
                              const std::function<void(uint64_t)>& advanced) {
  if (lseek(fd(), 0, SEEK_SET) < 0) platform::ThrowIoError(path_, errno);
  for (;;) {
    size_t room;
    char* to = scan.Room(room);
    room = static_cast<size_t>(std::min<uint64_t>(room, step));
    ssize_t n;
    do {
      n = read(fd(), to, room);
    } while (n < 0 && errno == EINTR);
    if (n < 0) platform::ThrowIoError(path_, errno);
    if (n == 0) break;
    scan.Scan(static_cast<size_t>(n));
    advanced(static_cast<uint64_t>(n));
  }
  scan.Finish();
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
  shared_fd_.reset();
  exclusive_ = platform::FileLock();
  path_.clear();
}

}  // namespace tallier
