// The archive commit ended after each of its steps, as a kill ends it, with
// a door appending before the next run finishes it: every line ends in
// exactly one of log and archive, and the counts change exactly once.
#include "tallier/log_archive.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/dosfs.h"
#include "platform/files.h"
#include "tallier/chat_stats_file.h"
#include "tallier/test_fixtures.h"
#include "testing/temp_dir.h"

namespace tallier {
namespace {

using testing_support::HeaderBlock;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

struct Killed {
  int step;
};

int StoredTotal(const std::string& path) {
  UserChatTable table;
  LoadChatStats(path, table);
  return table.ChatTotal();
}

TEST(LogArchive, AKillAfterAnyStepIsFinishedByTheNextRun) {
  const std::string counted = HeaderBlock("Anna") + "U: hallo\r\n" + HeaderBlock("Bert");
  const std::string late = HeaderBlock("Carl");  // a door's run after the kill
  // 0: no kill; 7: killed again while the next run finished step 3.
  for (int kill_at = 0; kill_at <= 7; ++kill_at) {
    SCOPED_TRACE("killed after step " + std::to_string(kill_at));
    TempDir dir;
    const std::string log = dir.File("CHAT.LOG"), archive = dir.File("ARCHIV.LOG");
    WriteFileBytes(log, counted);
    WriteFileBytes(archive, "earlier\r\n");
    const ArchiveFiles files = ArchiveFilesFor(dir.File("CHATSTAT.DAT"));
    EXPECT_EQ(files.journal, dir.File("CHATSTAT.JNL"));
    UserChatTable table;
    table.CountChat("Anna");
    table.CountChat("Bert");
    const AfterStep kill = [&](int step) {
      if (step == kill_at || (kill_at == 7 && step == 3)) throw Killed{step};
    };
    try {
      platform::FileLock held(log, true);
      CommitToArchive(files, table, log, held.fd(), counted.size(), archive, kill);
    } catch (const Killed&) {
    }
    platform::AppendLocked(log, late);
    if (kill_at == 7) {
      ASSERT_TRUE(CommitPending(files));
      try {
        FinishPendingCommit(files, kill);
      } catch (const Killed&) {
      }
    }
    while (CommitPending(files)) FinishPendingCommit(files);
    DropStalePending(files);

    // Decided from the journal on (step 2): before it, nothing happened.
    const bool decided = kill_at == 0 || kill_at >= 2;
    EXPECT_EQ(ReadFileBytes(archive), decided ? "earlier\r\n" + counted : "earlier\r\n");
    EXPECT_EQ(ReadFileBytes(log), decided ? late : counted + late);
    EXPECT_EQ(StoredTotal(files.stats), decided ? 2 : 0);
    EXPECT_NE(::access(files.pending.c_str(), F_OK), 0);
    EXPECT_NE(::access(files.journal.c_str(), F_OK), 0);
  }
}

TEST(LogArchive, AJournalThatIsNoneIsLeftForTheSysop) {
  TempDir dir;
  const ArchiveFiles files = ArchiveFilesFor(dir.File("CHATSTAT.DAT"));
  WriteFileBytes(files.journal, "tallier-archive 1\n/x/CHAT.LOG\nnot numbers\n");
  ASSERT_TRUE(CommitPending(files));
  EXPECT_THROW(FinishPendingCommit(files), platform::IoError);
  EXPECT_TRUE(CommitPending(files));
}

}  // namespace
}  // namespace tallier
