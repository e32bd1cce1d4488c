// Moving the counted chat log into the archive (CHATSTAT.CFG's ARCHIV) so
// that no line is lost or doubled and no chat counted twice, whatever moment
// tallier is killed at, while doors go on appending to the log.
//
// Three files change: the data file (the new counts), the archive (the
// counted lines appended) and the chat log (the counted lines taken out).
// No one of them can change together with another, so a journal says what
// the run is doing, and every step after it can be done again with the same
// result. Beside the data file:
//
//   CHATSTAT.NEW  the new counts, waiting to become CHATSTAT.DAT
//   CHATSTAT.JNL  the journal, five lines (LF): "tallier-archive 1", the
//                 chat log's path, its device and inode, the number of its
//                 first bytes that were counted, and the archive's path
//                 followed by its size before this run ("SIZE PATH")
//
// A commit, under the data file's lock and the chat log's exclusive lock
// (the doors wait for that one), after the log was counted:
//
//   1. CHATSTAT.NEW is written whole (replace: it exists whole or not).
//   2. CHATSTAT.JNL is written whole. From here the commit is decided.
//   3. The archive is cut back to its size before the run and the counted
//      bytes of the log are appended to it, then flushed to disk.
//   4. CHATSTAT.NEW is renamed over CHATSTAT.DAT: the chats are counted.
//   5. The log is replaced by a new file of what follows the counted bytes
//      (nothing, unless a door appended after a killed run): a new inode.
//   6. CHATSTAT.JNL is removed.
//
// A run that finds CHATSTAT.JNL finishes that commit first, under the same
// locks, before it reads the counts: step 3 again when the log is still the
// journal's inode (step 5 not done; cutting the archive back makes a half
// append whole and a whole one not double), step 4 when CHATSTAT.NEW is
// there, step 5 when the log is still the journal's inode, then step 6. A
// run killed before step 2 changed nothing that counts: a CHATSTAT.NEW left
// from it is thrown away. So every counted line is in the log (steps 1-2)
// or in the archive (after step 3), never in both once the journal is gone
// and never in neither, and the counts change exactly once, at step 4.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tallier/user_chat_table.h"

namespace tallier {

struct ArchiveFiles {
  std::string stats;    // CHATSTAT.DAT
  std::string pending;  // CHATSTAT.NEW
  std::string journal;  // CHATSTAT.JNL
};
// The files beside the data file at `stats_path` (POSIX).
ArchiveFiles ArchiveFilesFor(const std::string& stats_path);

// Called after each numbered step of a commit (tests end a run there).
using AfterStep = std::function<void(int step)>;

// Whether a killed run left a commit to finish.
bool CommitPending(const ArchiveFiles& files);

// Finishes the commit of the journal, taking the chat log's exclusive lock
// (the caller holds the data file's lock, which it must take again after:
// the data file may have been replaced). Throws IoError; a journal that
// cannot be read as one throws IoError too and is left for the sysop.
void FinishPendingCommit(const ArchiveFiles& files, const AfterStep& after_step = {});

// Without a journal: a CHATSTAT.NEW of a run that was ended before its
// journal is thrown away.
void DropStalePending(const ArchiveFiles& files);

// The commit of a run. `log_fd` holds the chat log's exclusive lock for
// `log_path`; its first `counted` bytes went into `table`. Throws IoError.
void CommitToArchive(const ArchiveFiles& files, const UserChatTable& table,
                     const std::string& log_path, int log_fd, uint64_t counted,
                     const std::string& archive_path, const AfterStep& after_step = {});

}  // namespace tallier
