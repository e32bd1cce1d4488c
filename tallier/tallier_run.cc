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

constexpr char kTitle[] = "TALLIER VERSioN 0.1 - Chats pro Anrufer aus der Chat-Logdatei";
constexpr char kConfigError[] = "FEHLER BEI LESEN DER DATEI CHATSTAT.CFG !!!";
constexpr char kSkipped[] =
    "\x81"
    "bersprungen";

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

int RunTallier(Progress& progress, const std::string& dir) {
  progress.Title(kTitle);

  progress.BeginStep(3, "Lese die Konfigurationsdatei ein ... ");
  const std::string config_path = platform::DosPathIn(dir, kConfigFileName);
  std::optional<AnalyserConfig> read = ReadAnalyserConfig(config_path);
  if (!read) {
    progress.ConfigError(kConfigError);
    return ::access(config_path.c_str(), F_OK) == 0 ? platform::kDosAccessDenied
                                                    : platform::kDosFileNotFound;
  }
  const AnalyserConfig& config = *read;
  progress.EndStep("OK");

  // Two runs at once would each save their own counts over the other's:
  // the data file stays locked from loading until the run is done with it.
  progress.BeginStep(4, "Lese bestehende Daten ein .......... ");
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
  progress.EndStep("OK");
  if (finished_pending) {
    progress.Note(
        "Ein abgebrochener Lauf wurde zu Ende gef\x81hrt: seine Zeilen stehen im Archiv.");
  }
  if (load.trailing_bytes > 0) {
    progress.Note(std::string(kStatsFileName) + ": die letzten " +
                  std::to_string(load.trailing_bytes) +
                  " Bytes sind kein ganzer Datensatz, ausgelassen.");
  }

  progress.BeginStep(5, "Analysiere Logdatei ................ ");
  ChatLogReader log;
  bool log_open = false;
  std::string log_note;
  const bool archive = config.LOESCHE && !config.ARCHIV.empty();
  const std::string log_path = platform::DosPathIn(dir, config.LOGFILE);
  const std::string archive_path = archive ? platform::DosPathIn(dir, config.ARCHIV) : "";
  if (config.LOGFILE.empty()) {
    log_note = "Kein LOGFILE in CHATSTAT.CFG: es wurde nichts gez\x84hlt.";
  } else if (archive && SameFile(log_path, archive_path)) {
    log_note = "ARCHIV nennt die Logdatei selbst: es wurde nichts gez\x84hlt.";
  } else if (config.LOESCHE) {
    log.OpenExclusive(log_path);
    log_open = true;
  } else {
    int err = 0;
    log_open = log.OpenShared(log_path, err);
    if (!log_open) {
      // Quoted, because blanks at the end of the name are part of it.
      log_note = (err == ENOENT ? "Logdatei nicht gefunden: \"" : "Logdatei nicht lesbar: \"") +
                 config.LOGFILE + "\"";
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
  progress.EndStep("OK");
  if (!log_note.empty()) progress.Note(log_note);

  {
    std::optional<EndingSignalsHeld> held;
    if (config.LOESCHE && log_open) held.emplace();
    progress.BeginStep(6, "Schreibe neue Statistiken .......... ");
    // With an archive the counts, the archive and the emptied log are one
    // commit that a kill cannot leave half done.
    const bool commit = archive && log_open;
    if (commit) {
      CommitToArchive(archive_files, table, log_path, log.fd(), log.bytes_counted(), archive_path);
    } else {
      SaveChatStats(stats_path, table);
    }
    progress.EndStep("OK");

    if (config.LOESCHE) {
      progress.BeginStep(7, "L\x94sche vorhandene Logdatei ......... ");
      if (log_open) {
        if (!commit) log.Clear();
        log.Close();
        progress.EndStep("OK");
      } else {
        progress.EndStep(kSkipped);
      }
    }
  }

  progress.BeginStep(8, "Vorhandene Datens\x84tze .............. ");
  progress.EndStep(std::to_string(table.UserCount()) + " User");
  progress.BeginStep(9, "Gesamtzahl aller Chats ............. ");
  progress.EndStep(std::to_string(table.ChatTotal()));

  if (config.MAKEANSI) {
    progress.BeginStep(10, "Erstelle Statistik-Ansi ............ ");
    if (config.ANSIFILE.empty()) {
      progress.EndStep(kSkipped);
      progress.Note("Kein ANSIFILE in CHATSTAT.CFG: keine Statistik-Ansi geschrieben.");
    } else {
      WriteStatisticsScreen(platform::DosPathIn(dir, config.ANSIFILE), table, config.NAMECOLOR,
                            config.CALLCOLOR);
      progress.EndStep("OK");
    }
  }
  return 0;
}

}  // namespace tallier
