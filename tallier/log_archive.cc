#include "tallier/log_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "platform/dosfs.h"
#include "platform/files.h"
#include "platform/read_file.h"
#include "platform/unique_fd.h"
#include "tallier/chat_stats_file.h"

namespace tallier {
namespace {

constexpr char kJournalTag[] = "tallier-archive 1";

// What a later run needs to repeat the commit. log_dev and log_ino identify the file that was
// counted, `counted` is how many bytes from its start go to the archive, and archive_before is the
// archive's size before any were added.
struct Journal {
  std::string log_path;
  uint64_t log_dev = 0, log_ino = 0;
  uint64_t counted = 0;
  uint64_t archive_before = 0;
  std::string archive_path;
};

// Five lines: tag, log path, device and inode, counted bytes, then the archive's old size and its
// path. The path comes last in its line, so blanks in it do no harm.
std::string EncodeJournal(const Journal& j) {
  return std::string(kJournalTag) + "\n" + j.log_path + "\n" + std::to_string(j.log_dev) + " " +
         std::to_string(j.log_ino) + "\n" + std::to_string(j.counted) + "\n" +
         std::to_string(j.archive_before) + " " + j.archive_path + "\n";
}

// False when the journal is gone; a journal that is not one throws.
bool ReadJournal(const std::string& path, Journal* j) {
  const platform::SmallFile file = platform::ReadSmallFile(path, 64 << 10);
  if (!file.ok) {
    if (file.error == ENOENT) return false;
    platform::ThrowIoError(path, file.error);
  }
  std::istringstream in(file.bytes);
  std::string tag, numbers, counted, archive;
  bool whole = std::getline(in, tag) && tag == kJournalTag && std::getline(in, j->log_path) &&
               std::getline(in, numbers) && std::getline(in, counted) && std::getline(in, archive);
  if (whole) {
    // Reading the number stops at the blank, get() takes exactly that one, and getline takes the
    // rest as the path, further blanks included.
    std::istringstream ids(numbers), count(counted), arch(archive);
    whole = static_cast<bool>(ids >> j->log_dev >> j->log_ino) &&
            static_cast<bool>(count >> j->counted) &&
            static_cast<bool>(arch >> j->archive_before) && arch.get() == ' ' &&
            std::getline(arch, j->archive_path) && !j->archive_path.empty();
  }
  // Returning false here would mean that nothing is pending, and a half-done commit would be
  // passed over.
  if (!whole) throw platform::IoError(platform::kDosReadFault, path, "not a journal of tallier");
  return true;
}

// A rename or removal is a change to the directory, so it needs an fsync of the directory to last
// through a power loss. This is done as far as possible; errors are ignored.
void SyncDirectoryOf(const std::string& path) {
  const platform::UniqueFd fd(
      ::open(platform::ParentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) (void)::fsync(fd.get());
}

// Reads `len` bytes at `offset` of `fd` into `out`, or throws for `path`.
void ReadAt(int fd, const std::string& path, uint64_t offset, uint64_t len, std::string* out) {
  out->resize(len);
  uint64_t done = 0;
  while (done < len) {
    const ssize_t n =
        ::pread(fd, out->data() + done, len - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) platform::ThrowIoError(path, errno);
    if (n == 0) break;  // shorter than the journal says: what is there
    done += static_cast<uint64_t>(n);
  }
  out->resize(done);
}

// Step 3: the archive holds what it held before the run, then the counted
// bytes, as often as this runs.
void AppendToArchive(const Journal& j, int log_fd) {
  // Without blocking: a FIFO under that name must not hang the run.
  // Closed on every way out, a failing read of the log's included.
  platform::UniqueFd archive(platform::OpenCreating(
      j.archive_path, O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK, platform::kPrivateFileMode));
  const int fd = archive.get();
  if (fd < 0) platform::ThrowIoError(j.archive_path, errno, true);
  auto fail = [&](int err) { platform::ThrowIoError(j.archive_path, err, true); };
  struct stat st {};
  if (::fstat(fd, &st) < 0) fail(errno);
  if (!S_ISREG(st.st_mode)) fail(platform::kNotRegularFile);
  // Shorter than before: the sysop moved it away meanwhile; the lines
  // follow what is there now.
  uint64_t at = static_cast<uint64_t>(st.st_size);
  if (at > j.archive_before) {
    if (::ftruncate(fd, static_cast<off_t>(j.archive_before)) < 0) fail(errno);
    at = j.archive_before;
  }
  constexpr uint64_t kChunk = 1 << 20;
  std::string chunk;
  for (uint64_t from = 0; from < j.counted; from += kChunk) {
    ReadAt(log_fd, j.log_path, from, std::min(kChunk, j.counted - from), &chunk);
    size_t written = 0;
    while (written < chunk.size()) {
      const ssize_t n = ::pwrite(fd, chunk.data() + written, chunk.size() - written,
                                 static_cast<off_t>(at + written));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) fail(errno);
      written += static_cast<size_t>(n);
    }
    at += chunk.size();
    if (chunk.size() < std::min(kChunk, j.counted - from)) break;
  }
  if (::fsync(fd) < 0) fail(errno);
  if (!archive.Close()) platform::ThrowIoError(j.archive_path, errno, true);
}

// Another device or inode number means that the path now names a different file, whose first bytes
// are not the counted ones. A failing fstat gives the same answer.
bool SameFile(int fd, const Journal& j) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_dev) == j.log_dev &&
         static_cast<uint64_t>(st.st_ino) == j.log_ino;
}

// Steps 3 to 6 for a journal that has been written; `log_fd` holds the
// log's lock on the file its path names now.
void Apply(const ArchiveFiles& files, const Journal& j, int log_fd, const AfterStep& after_step) {
  auto step = [&](int n) {
    if (after_step) after_step(n);
  };
  // Asked once, before step 5 replaces the log, so that steps 3 and 5 go by the same answer. For a
  // different file both are left out, while the statistics and the journal are still dealt with.
  const bool log_unchanged = SameFile(log_fd, j);
  if (log_unchanged) AppendToArchive(j, log_fd);
  step(3);
  // A missing pending file means that an earlier attempt already renamed it.
  if (::access(files.pending.c_str(), F_OK) == 0) {
    if (::rename(files.pending.c_str(), files.stats.c_str()) < 0)
      platform::ThrowIoError(files.stats, errno, true);
    SyncDirectoryOf(files.stats);
  }
  step(4);
  if (log_unchanged) {
    struct stat st {};
    if (::fstat(log_fd, &st) < 0) platform::ThrowIoError(j.log_path, errno);
    std::string rest;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // Lines added after the count are kept: with 700 bytes in the log and 500 counted, the last
    // 200 become the new log. If nothing was added, the log becomes empty.
    if (size > j.counted) ReadAt(log_fd, j.log_path, j.counted, size - j.counted, &rest);
    platform::ReplaceFile(j.log_path, rest, platform::kPrivateFileMode);
  }
  step(5);
  // The journal goes last, since as long as it exists the steps before it are repeated.
  if (::unlink(files.journal.c_str()) < 0 && errno != ENOENT)
    platform::ThrowIoError(files.journal, errno, true);
  SyncDirectoryOf(files.journal);
  step(6);
}

}  // namespace

// "/bbs/CHATSTAT.DAT" gives "/bbs/CHATSTAT.NEW" and "/bbs/CHATSTAT.JNL". A dot before the last
// slash belongs to a directory, so "/bbs.d/STATS" loses nothing and gives "/bbs.d/STATS.NEW".
ArchiveFiles ArchiveFilesFor(const std::string& stats_path) {
  std::string base = stats_path;
  const size_t dot = base.rfind('.');
  const size_t slash = base.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
  return {stats_path, base + ".NEW", base + ".JNL"};
}

bool CommitPending(const ArchiveFiles& files) {
  struct stat st {};
  return ::lstat(files.journal.c_str(), &st) == 0;
}

// The journal is read twice: first to learn which log to lock, then again under the lock for the
// values that are used.
void FinishPendingCommit(const ArchiveFiles& files, const AfterStep& after_step) {
  Journal j;
  if (!ReadJournal(files.journal, &j)) return;
  platform::FileLock log(j.log_path, true, platform::kPrivateFileMode);
  // Another run may have finished it while this one waited for the log.
  if (!ReadJournal(files.journal, &j)) return;
  Apply(files, j, log.fd(), after_step);
}

// Only for use when there is no journal. With one, the pending file holds the new counts, and the
// lines behind them may already have left the log.
void DropStalePending(const ArchiveFiles& files) { ::unlink(files.pending.c_str()); }

void CommitToArchive(const ArchiveFiles& files, const UserChatTable& table,
                     const std::string& log_path, int log_fd, uint64_t counted,
                     const std::string& archive_path, const AfterStep& after_step) {
  auto step = [&](int n) {
    if (after_step) after_step(n);
  };
  // Written before the journal, because Apply takes a missing pending file as already renamed. If
  // the run stops before step 2, the log and the old statistics are untouched.
  platform::ReplaceFile(files.pending, EncodeChatStats(table), platform::kPrivateFileMode);
  step(1);
  Journal j;
  // Whole names: the run that finishes the commit may start elsewhere.
  j.log_path = std::filesystem::absolute(log_path).lexically_normal().string();
  struct stat st {};
  if (::fstat(log_fd, &st) < 0) platform::ThrowIoError(log_path, errno);
  j.log_dev = static_cast<uint64_t>(st.st_dev);
  j.log_ino = static_cast<uint64_t>(st.st_ino);
  j.counted = counted;
  j.archive_path = std::filesystem::absolute(archive_path).lexically_normal().string();
  struct stat arch {};
  // An archive that does not exist yet counts as 0 bytes long, and AppendToArchive creates it.
  j.archive_before =
      ::stat(j.archive_path.c_str(), &arch) == 0 ? static_cast<uint64_t>(arch.st_size) : 0;
  // From here on the commit is finished by whichever run finds the journal.
  platform::ReplaceFile(files.journal, EncodeJournal(j), platform::kPrivateFileMode);
  step(2);
  Apply(files, j, log_fd, after_step);
}

}  // namespace tallier
