#include "tallier/tallier_run.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "platform/dosfs.h"
#include "platform/files.h"
#include "tallier/analyser_config.h"
#include "tallier/chat_log_reader.h"
#include "tallier/chat_stats_file.h"
#include "tallier/log_archive.h"
#include "tallier/statistics_screen.h"
#include "tallier/user_chat_table.h"

namespace tallier {

namespace {

// Holds back the signals that end a program while the counts are saved and
// the log is emptied: ended between the two, the next run would count the
// same chats again.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&set, sig);
    held_ = pthread_sigmask(SIG_BLOCK, &set, &before_) == 0;
  }
  ~EndingSignalsHeld() {
    if (held_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
  bool held_ = false;
};

// Whether two names reach one file (the archive must not be the log).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code ea, eb;
  const auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a), ea);
  const auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b), eb);
  return !ea && !eb && ca == cb;
}

}  // namespace

int RunTallier(Progress& progress, const std::string& dir, const platform::TextsRead& texts) {
  using platform::Text;
  const platform::Texts& t = texts.texts;
  progress.Title(t[Text::kTallierTitle]);
  for (const std::string& problem : platform::ProblemsInShort(texts, platform::kToolTextsFileName))
    progress.Note(problem);

  progress.BeginStep(3, t[Text::kTallierStepConfig]);
  const std::string config_path = platform::DosPathIn(dir, kConfigFileName);
  std::optional<AnalyserConfig> read = ReadAnalyserConfig(config_path);
  if (!read) {
    progress.ConfigError(t[Text::kTallierConfigError]);
    return ::access(config_path.c_str(), F_OK) == 0 ? platform::kDosAccessDenied
                                                    : platform::kDosFileNotFound;
  }
  const AnalyserConfig& config = *read;
  progress.EndStep(t[Text::kTallierOk]);

  // Two runs at once would each save their own counts over the other's:
  // the data file stays locked from loading until the run is done with it.
  progress.BeginStep(4, t[Text::kTallierStepData]);
  const std::string stats_path = platform::DosPathIn(dir, kStatsFileName);
  platform::FileLock stats_lock(stats_path, true, platform::kPrivateFileMode);
  platform::RemoveStaleTemporaries(stats_path);  // left by a run that was killed
  // A run killed while it moved the log into the archive is finished
  // first (log_archive.h); the data file it replaces is locked anew.
  const ArchiveFiles archive_files = ArchiveFilesFor(stats_path);
  bool finished_pending = false;
  while (CommitPending(archive_files)) {
    FinishPendingCommit(archive_files);
    finished_pending = true;
    stats_lock = platform::FileLock();
    stats_lock = platform::FileLock(stats_path, true, platform::kPrivateFileMode);
  }
  DropStalePending(archive_files);
  UserChatTable table;
  ChatStatsLoad load = LoadChatStats(stats_path, table);
  progress.EndStep(t[Text::kTallierOk]);
  if (finished_pending) {
    progress.Note(t[Text::kTallierFinishedRun]);
  }
  if (load.trailing_bytes > 0) {
    progress.Note(
        t.Format(Text::kTallierTrailingBytes,
                 {{"file", kStatsFileName}, {"bytes", std::to_string(load.trailing_bytes)}}));
  }

  progress.BeginStep(5, t[Text::kTallierStepLog]);
  ChatLogReader log;
  bool log_open = false;
  std::string log_note;
  const bool archive = config.LOESCHE && !config.ARCHIV.empty();
  const std::string log_path = platform::DosPathIn(dir, config.LOGFILE);
  const std::string archive_path = archive ? platform::DosPathIn(dir, config.ARCHIV) : "";
  if (config.LOGFILE.empty()) {
    log_note = t[Text::kTallierNoLogFile];
  } else if (archive && SameFile(log_path, archive_path)) {
    log_note = t[Text::kTallierArchiveIsLog];
  } else if (config.LOESCHE) {
    log.OpenExclusive(log_path);
    log_open = true;
  } else {
    int err = 0;
    log_open = log.OpenShared(log_path, err);
    if (!log_open) {
      // Quoted, because blanks at the end of the name are part of it.
      log_note = t.Format(err == ENOENT ? Text::kTallierLogMissing : Text::kTallierLogUnreadable,
                          {{"name", config.LOGFILE}});
    }
  }
  if (log_open) {
    log.CountInto(table, [&progress](uint64_t done, uint64_t size) {
      if (size >= kPercentFromBytes) {
        progress.StepPercent(static_cast<int>(std::min<uint64_t>(done * 100 / size, 100)));
      }
    });
    // Only a log that is emptied below stays locked.
    if (!config.LOESCHE) log.Close();
  }
  progress.EndStep(t[Text::kTallierOk]);
  if (!log_note.empty()) progress.Note(log_note);

  {
    std::optional<EndingSignalsHeld> held;
    if (config.LOESCHE && log_open) held.emplace();
    progress.BeginStep(6, t[Text::kTallierStepWrite]);
    // With an archive the counts, the archive and the emptied log are one
    // commit that a kill cannot leave half done.
    const bool commit = archive && log_open;
    if (commit) {
      CommitToArchive(archive_files, table, log_path, log.fd(), log.bytes_counted(), archive_path);
    } else {
      SaveChatStats(stats_path, table);
    }
    progress.EndStep(t[Text::kTallierOk]);

    if (config.LOESCHE) {
      progress.BeginStep(7, t[Text::kTallierStepClear]);
      if (log_open) {
        if (!commit) log.Clear();
        log.Close();
        progress.EndStep(t[Text::kTallierOk]);
      } else {
        progress.EndStep(t[Text::kTallierSkipped]);
      }
    }
  }

  progress.BeginStep(8, t[Text::kTallierStepUsers]);
  progress.EndStep(t.Format(Text::kTallierUsers, {{"users", std::to_string(table.UserCount())}}));
  progress.BeginStep(9, t[Text::kTallierStepTotal]);
  progress.EndStep(std::to_string(table.ChatTotal()));

  if (config.MAKEANSI) {
    progress.BeginStep(10, t[Text::kTallierStepAnsi]);
    if (config.ANSIFILE.empty()) {
      progress.EndStep(t[Text::kTallierSkipped]);
      progress.Note(t[Text::kTallierNoAnsiFile]);
    } else {
      WriteStatisticsScreen(platform::DosPathIn(dir, config.ANSIFILE), table, config.NAMECOLOR,
                            config.CALLCOLOR, t);
      progress.EndStep(t[Text::kTallierOk]);
    }
  }
  return 0;
}

}  // namespace tallier
