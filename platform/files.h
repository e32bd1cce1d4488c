// Files that other programs or nodes read while they are written: whole-file
// replace, whole-line appends and advisory locks.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace platform {

// Modes a new file or directory is created with, exactly, whatever the
// umask: no other user may write what the programs make, or a settings file
// or a template could be rewritten under them. The chat logs, the system log
// and the counters hold what callers said: they are no business of the other
// users on the machine either. A file that exists keeps its mode.
constexpr mode_t kPublicFileMode = 0644;
constexpr mode_t kPrivateFileMode = 0640;
constexpr mode_t kPublicDirMode = 0755;

// Opens `path` with `flags` (O_CREAT among them), and when this call made
// the file gives it `mode` exactly; an existing file is opened as it is.
// Returns the descriptor or none with errno set.
UniqueFd OpenCreating(const std::string& path, int flags, mode_t mode);

// Makes the directory `path` with `mode` exactly, and the missing ones
// above it with the same mode. An existing directory is left as it is.
// False with errno set.
bool MakeDirectories(const std::string& path, mode_t mode = kPublicDirMode);

// Replaces the file at `path` (a POSIX path) with `contents` atomically: a
// temporary file in the same directory, written, flushed to disk and renamed
// over the old one; the old file's mode is kept, a new one gets
// `create_mode`. Readers see the old file or the new one, never a part.
// Throws IoError.
void ReplaceFile(const std::string& path, std::string_view contents,
                 mode_t create_mode = kPublicFileMode);

// Removes the temporary files that a ReplaceFile of `path` left behind when
// its process was killed before the rename (kill -9, a crash, a power
// cut): only those of processes that are gone, only regular files of this
// user. Returns how many it removed; never fails.
int RemoveStaleTemporaries(const std::string& path);

// Appends `data` to the file at `path` (created when missing) in one write,
// while holding the file's exclusive lock. `data` is whole lines; a line
// that a killed writer left without its end is taken back first (up to the
// last line end, within 64 KiB of the end), so every line in the file stays
// whole. Throws IoError.
void AppendLocked(const std::string& path, std::string_view data,
                  mode_t create_mode = kPublicFileMode);

// Opens the file at `path` for reading and takes its shared advisory lock,
// waiting for it; like FileLock it follows a file that was replaced
// meanwhile. A directory is refused (EISDIR). Returns the descriptor
// (closing it releases the lock), or none with errno set.
UniqueFd OpenSharedLocked(const std::string& path);

// An exclusive advisory lock (flock) on a file, held while the object lives.
// Safe with ReplaceFile: after the lock is taken the lock is checked to be
// on the file the path names now, and taken again if the file was replaced.
class FileLock {
 public:
  FileLock() = default;
  // Locks the file at `path`, creating it empty when missing. Waits for the
  // lock. Throws IoError.
  explicit FileLock(const std::string& path, bool create = true,
                    mode_t create_mode = kPublicFileMode);

  int fd() const { return fd_.get(); }  // the locked file, open read-write

 private:
  UniqueFd fd_;
};

}  // namespace platform
