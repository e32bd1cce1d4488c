#include "tallier/tallier_run.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/dosfs.h"
#include "platform/files.h"
#include "tallier/analyser_config.h"
#include "tallier/chat_log_reader.h"
#include "tallier/chat_stats_file.h"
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
  UserChatTable table;
  ChatStatsLoad load = LoadChatStats(stats_path, table);
  progress.EndStep("OK");
  if (load.trailing_bytes > 0) {
    progress.Note(std::string(kStatsFileName) + ": die letzten " +
                  std::to_string(load.trailing_bytes) +
                  " Bytes sind kein ganzer Datensatz, ausgelassen.");
  }

  progress.BeginStep(5, "Analysiere Logdatei ................ ");
  ChatLogReader log;
  bool log_open = false;
  std::string log_note;
  if (config.LOGFILE.empty()) {
    log_note = "Kein LOGFILE in CHATSTAT.CFG: es wurde nichts gez\x84hlt.";
  } else if (config.LOESCHE) {
    log.OpenExclusive(platform::DosPathIn(dir, config.LOGFILE));
    log_open = true;
  } else {
    int err = 0;
    log_open = log.OpenShared(platform::DosPathIn(dir, config.LOGFILE), err);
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
    SaveChatStats(stats_path, table);
    progress.EndStep("OK");

    if (config.LOESCHE) {
      progress.BeginStep(7, "L\x94sche vorhandene Logdatei ......... ");
      if (log_open) {
        log.Clear();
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
