// Opening and reading the files that come from outside. A name may point at
// a FIFO (open blocks until a writer comes), a device (/dev/zero never ends,
// a terminal gives it a controlling tty), a socket or a directory; none of
// them is a file of ours. Every reader goes through here, so each one opens
// without blocking, takes regular files only and reads no more than its
// format can hold.
#pragma once

#include <cstddef>
#include <string>

#include "platform/unique_fd.h"

namespace platform {

// The errno-style value for a name that is there but is no regular file
// (beyond every errno; DosErrorFromErrno makes it "access denied").
inline constexpr int kNotRegularFile = 0x10000;

// strerror(err), and a plain text for kNotRegularFile.
std::string ErrorText(int err);

// Opens the POSIX path `path` read-only without blocking (a symbolic link to
// a regular file is followed). Returns the descriptor, blocking again as
// usual, or none with errno set: kNotRegularFile for a FIFO, a device or a
// socket, EISDIR for a directory.
UniqueFd OpenRegularFile(const std::string& path);

// A whole small file, read through OpenRegularFile.
struct SmallFile {
  bool ok = false;         // opened and read
  bool opened = false;     // opened: a failure came while reading
  int error = 0;           // errno-style value when not ok
  bool truncated = false;  // the file holds more than the cap; `bytes` is cut there
  std::string bytes;
};
// Reads at most `cap` bytes of the file at `path`.
SmallFile ReadSmallFile(const std::string& path, size_t cap);

}  // namespace platform
