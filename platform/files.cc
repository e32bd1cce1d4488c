#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>

#include "platform/decimal.h"
#include "platform/dosfs.h"
#include "platform/read_file.h"

namespace platform {

namespace {

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes everything, looping on partial writes. False with errno set.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Opens `path` with `flags` and takes its lock (LOCK_EX or LOCK_SH). Another
// process may have renamed a new file over the path while this one waited for
// the lock of the old one: the lock then guards nothing, so it is taken again
// on the file the path names now. Only a regular file is locked: a FIFO or a
// device is refused before anything is read from or written to it (O_NONBLOCK
// keeps a FIFO from stopping the program in open). Returns the descriptor or
// none with errno set.
UniqueFd OpenLocked(const std::string& path, int flags, mode_t mode, int lock = LOCK_EX) {
  for (;;) {
    UniqueFd fd(OpenCreating(path, flags | O_NONBLOCK | O_NOCTTY, mode));
    if (!fd.valid()) {
      // A FIFO without a reader, or a device without its driver.
      if (errno == ENXIO || errno == ENODEV) errno = kNotRegularFile;
      return fd;
    }
    struct stat kind;
    if (fstat(fd.get(), &kind) < 0 || !S_ISREG(kind.st_mode)) {
      errno = S_ISDIR(kind.st_mode) ? EISDIR : kNotRegularFile;
      return UniqueFd();
    }
    int r;
    do {
      r = flock(fd.get(), lock);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return UniqueFd();
    struct stat held, named;
    if (fstat(fd.get(), &held) < 0) return UniqueFd();
    if (stat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      return fd;
    }
    // Gone or replaced: open again (a missing file is created when allowed,
    // or reported as missing).
  }
}

std::string TempNameBeside(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::string dir = ParentDirectory(path);
  size_t slash = path.rfind('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  return (slash == std::string::npos ? std::string() : dir + "/") + "." + base + ".tmp" +
         std::to_string(getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(rng() % 1000000);
}

}  // namespace

UniqueFd OpenCreating(const std::string& path, int flags, mode_t mode) {
  if ((flags & O_CREAT) == 0) return UniqueFd(OpenRetrying(path.c_str(), flags));
  // Only the call that made the file may set its mode: one that exists is
  // its owner's. O_EXCL tells which.
  for (int attempt = 0;; ++attempt) {
    if ((flags & O_EXCL) == 0) {
      UniqueFd fd(OpenRetrying(path.c_str(), flags & ~O_CREAT));
      if (fd.valid() || errno != ENOENT) return fd;
    }
    UniqueFd fd(OpenRetrying(path.c_str(), flags | O_EXCL, mode));
    if (fd.valid()) {
      if (fchmod(fd.get(), mode) != 0) {
        const int err = errno;
        fd.reset();
        unlink(path.c_str());
        errno = err;
      }
      return fd;
    }
    if (errno != EEXIST || (flags & O_EXCL) != 0) return fd;
    // A symbolic link to a file yet to be made: O_EXCL never follows one,
    // so the file is made through the link with the mode less the umask,
    // which holds no bit that the mode does not.
    struct stat st;
    if (attempt > 100 || (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
      return UniqueFd(OpenRetrying(path.c_str(), flags, mode));
  }
}

bool MakeDirectories(const std::string& path, mode_t mode) {
  for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    if (!part.empty() && part.back() != '/') {
      if (mkdir(part.c_str(), mode) == 0) {
        const UniqueFd dir(OpenRetrying(part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
        if (!dir.valid() || fchmod(dir.get(), mode) != 0) return false;
      } else if (errno != EEXIST) {
        return false;
      }
    }
    if (end == std::string::npos) break;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

UniqueFd OpenSharedLocked(const std::string& path) {
  return OpenLocked(path, O_RDONLY, 0, LOCK_SH);
}

void ReplaceFile(const std::string& path, std::string_view contents, mode_t create_mode) {
  // A symbolic link stays a link: the file it points to is replaced.
  std::string target = path;
  struct stat st;
  bool existed = false;
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) {
      char* real = realpath(path.c_str(), nullptr);
      if (real != nullptr) {
        target = real;
        free(real);
      }
    }
    existed = stat(target.c_str(), &st) == 0;
    // Renaming over a device, a FIFO or a socket would put a file in its
    // place (root may do that to /dev/null): anything but a file is left alone.
    if (existed && S_ISDIR(st.st_mode)) ThrowIoError(path, EISDIR, true);
    if (existed && !S_ISREG(st.st_mode)) ThrowIoError(path, kNotRegularFile, true);
  }

  std::string temp;
  UniqueFd fd;
  for (int attempt = 0; !fd.valid(); ++attempt) {
    temp = TempNameBeside(target);
    // Nobody else's until it has the final mode, which it gets before the
    // first byte: a file of mode 0600 never passes through 0644.
    fd.reset(OpenRetrying(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600));
    if (!fd.valid() && (errno != EEXIST || attempt > 100)) {
      int err = errno;
      // The directory's own failure is what the user must hear about.
      throw IoError(DosErrorForPath(target, err, true), path, ErrorText(err));
    }
  }
  auto fail = [&](int err) {
    fd.reset();
    unlink(temp.c_str());
    throw IoError(DosErrorFromErrno(err, true), path, ErrorText(err));
  };
  // A new file gets its mode exactly, whatever the umask took from it.
  if (fchmod(fd.get(), existed ? st.st_mode & 07777 : create_mode) < 0) fail(errno);
  if (existed) {
    // Keeping the owner only works for root; otherwise the file is ours.
    if (geteuid() == 0) [[maybe_unused]]
      int ignored = fchown(fd.get(), st.st_uid, st.st_gid);
  }
  if (!WriteAll(fd.get(), contents)) fail(errno);
  if (fsync(fd.get()) < 0) fail(errno);
  if (!fd.Close()) fail(errno);
  if (rename(temp.c_str(), target.c_str()) < 0) fail(errno);
  // The rename itself is only durable once the directory is on disk.
  const UniqueFd dir(OpenRetrying(ParentDirectory(target).c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.valid()) fsync(dir.get());
}

int RemoveStaleTemporaries(const std::string& path) {
  std::string target = path;
  if (char* real = realpath(path.c_str(), nullptr)) {
    target = real;
    free(real);
  }
  const size_t slash = target.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string prefix =
      "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".tmp";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return 0;
  int removed = 0;
  while (const dirent* e = readdir(d)) {
    const std::string_view name = e->d_name;
    if (!name.starts_with(prefix)) continue;
    // .NAME.tmpPID-COUNTER-RANDOM, as TempNameBeside makes them.
    const std::string_view rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    int pid = 0;
    if (dash == std::string_view::npos ||
        !ParseDecimal(rest.substr(0, dash), 1, std::numeric_limits<int>::max(), &pid))
      continue;
    if (kill(pid, 0) == 0 || errno != ESRCH) continue;  // still running, or another user's
    const std::string file = dir + std::string(name);
    struct stat st;
    if (lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        unlink(file.c_str()) == 0)
      ++removed;
  }
  closedir(d);
  return removed;
}

namespace {

// The most an append may take back of a line that another writer left
// without its end: more than any line the door writes, and no file of
// someone else's is cut down by more.
constexpr off_t kTornTailLimit = 64 << 10;

// A writer killed in the middle of its append (kill -9: the kernel stops a
// write at a page boundary) leaves a line without its end, which the next
// line would join. Under the lock, the next writer takes that part back to
// the last line end, as a writer whose own write failed does. Returns the
// size the file has then.
off_t TakeBackTornTail(int fd, off_t size) {
  char last;
  if (size == 0 || pread(fd, &last, 1, size - 1) != 1 || last == '\n') return size;
  char buf[4096];
  for (off_t end = size; end > 0 && size - end < kTornTailLimit;) {
    const off_t from = std::max<off_t>(0, end - static_cast<off_t>(sizeof buf));
    const ssize_t n = pread(fd, buf, static_cast<size_t>(end - from), from);
    if (n != end - from) return size;
    if (const void* lf = memrchr(buf, '\n', static_cast<size_t>(n))) {
      const off_t keep = from + (static_cast<const char*>(lf) - buf) + 1;
      return ftruncate(fd, keep) == 0 ? keep : size;
    }
    end = from;
    if (end == 0) return ftruncate(fd, 0) == 0 ? 0 : size;  // the first line, torn
  }
  return size;  // no line end near the end: not a torn line of ours
}

}  // namespace

void AppendLocked(const std::string& path, std::string_view data, mode_t create_mode) {
  // Read access only serves taking back a torn line; a log that is
  // write-only for the door still takes its lines.
  UniqueFd fd = OpenLocked(path, O_RDWR | O_APPEND | O_CREAT, create_mode);
  if (!fd.valid() && errno == EACCES) fd = OpenLocked(path, O_WRONLY | O_APPEND, 0);
  if (!fd.valid()) ThrowIoError(path, errno, true);
  struct stat before;
  bool sized = fstat(fd.get(), &before) == 0;
  if (sized && S_ISREG(before.st_mode)) before.st_size = TakeBackTornTail(fd.get(), before.st_size);
  if (!WriteAll(fd.get(), data)) {
    int err = errno;
    // Still under the lock: take back a part of the data, so the file never
    // holds a torn line.
    if (sized) [[maybe_unused]]
      int ignored = ftruncate(fd.get(), before.st_size);
    throw IoError(DosErrorFromErrno(err, true), path, ErrorText(err));
  }
  if (!fd.Close()) ThrowIoError(path, errno, true);
}

FileLock::FileLock(const std::string& path, bool create, mode_t create_mode)
    : fd_(OpenLocked(path, O_RDWR | (create ? O_CREAT : 0), create_mode)) {
  if (!fd_.valid()) ThrowIoError(path, errno, true);
}

}  // namespace platform
