// Reading the door's chat log while the door may be appending to it.
//
// The door appends each header block and each chat line in one write while
// it holds an exclusive flock on the log itself. A count that empties the
// log afterwards takes that same lock before it reads and keeps it until the
// log is empty, so a chat appended meanwhile waits and lands in the empty
// log: it is neither lost nor counted twice. A count that leaves the log as
// it is takes a shared lock while it reads, so it never sees half a block.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/dosfs.h"
#include "platform/files.h"
#include "tallier/header_scan.h"
#include "tallier/user_chat_table.h"

namespace tallier {

class ChatLogReader {
 public:
  ChatLogReader() = default;
  ~ChatLogReader();
  ChatLogReader(const ChatLogReader&) = delete;
  ChatLogReader& operator=(const ChatLogReader&) = delete;

  // Opens the log at `path` (POSIX) for reading under a shared lock. False
  // with errno's value in `err` when it cannot be opened.
  bool OpenShared(const std::string& path, int& err);
  // Takes the appenders' exclusive lock on `path`, creating the file when
  // it is missing, and keeps it until Close. Throws IoError.
  void OpenExclusive(const std::string& path);

  // Counts every header line into the table. `progress` gets the bytes read
  // so far and the size the file had when it was opened, about every
  // percent and at the end.
  // A read failure throws IoError, and so does a log that someone else
  // shortens meanwhile (by hand: the door only appends, and only under the
  // lock). `part` is how much of the log is mapped at a time (a multiple of
  // the page size); 0 reads it instead of mapping it.
  uint64_t CountInto(UserChatTable& table,
                     const std::function<void(uint64_t, uint64_t)>& progress = {},
                     size_t part = kMappedPart);

  static constexpr size_t kMappedPart = 2 << 20;

  // Empties the log; needs OpenExclusive. Throws IoError.
  void Clear();

  // The open log (locked) and how many of its bytes the last CountInto read.
  int fd() const { return shared_fd_.valid() ? shared_fd_.get() : exclusive_.fd(); }
  uint64_t bytes_counted() const { return bytes_counted_; }

  void Close();

 private:
  // False when the log cannot be mapped at all, before anything is counted.
  // Both search at most `step` bytes between two calls of `advanced`.
  bool CountMapped(HeaderScan& scan, uint64_t size, size_t part, uint64_t step,
                   const std::function<void(uint64_t)>& advanced);
  void CountRead(HeaderScan& scan, uint64_t step, const std::function<void(uint64_t)>& advanced);

  std::string path_;
  platform::UniqueFd shared_fd_;
  platform::FileLock exclusive_;
  uint64_t bytes_counted_ = 0;
};

}  // namespace tallier
