/*
 * Drives whole runs of RunTallier in a temporary directory and compares the progress text, the
 * exit code and the bytes of the files left behind. A test first writes the configuration, log and
 * data file it needs, then runs, then reads the directory again. Text is captured through a
 * PlainProgress, and expected records and log headers come from the builders in test_fixtures.h.
 * Several tests depend on the order of steps: what was saved or emptied before a failure stays
 * that way.
 */
#include "tallier/tallier_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosfs.h"
#include "tallier/plain_progress.h"
#include "tallier/statistics_screen.h"
#include "tallier/test_fixtures.h"
#include "testing/temp_dir.h"

namespace tallier {
namespace {

using testing_support::HeaderBlock;
using testing_support::ReadFileBytes;
using testing_support::StatRecord;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

constexpr char kTitleLine[] = "TALLIER VERSioN 0.1 - Chats pro Anrufer aus der Chat-Logdatei\n";

class TallierRunTest : public ::testing::Test {
 protected:
  // Umlauts leave RunTallier as single DOS bytes such as \x94 and are compared here as UTF-8,
  // which is why expected texts can spell them out. An exception from the run passes through, and
  // then the captured text is lost and exit_code_ keeps its old value.
  std::string Run() {
    std::string out;
    PlainProgress progress([&out](std::string_view s) { out += s; }, platform::Charset::kUtf8);
    exit_code_ = RunTallier(progress, dir_.path());
    return out;
  }
  std::string File(const std::string& name) { return ReadFileBytes(dir_.File(name)); }
  bool Exists(const std::string& name) { return access(dir_.File(name).c_str(), F_OK) == 0; }
  void Config(const std::string& lines) { WriteFileBytes(dir_.File("CHATSTAT.CFG"), lines); }

  TempDir dir_;
  // Starts at a value RunTallier does not return, so a check for 0 cannot pass without a finished
  // run.
  int exit_code_ = -1;
};

// Total: 7 + 2 loaded, the nameless record with its 3 left out, plus 5 header blocks in the log,
// gives 14 chats for 4 users.
TEST_F(TallierRunTest, CountsSavesEmptiesTheLogAndWritesTheScreen) {
  Config(
      "LOGFILE       chat\\CHAT.LOG\r\n"
      "LOESCHE       J\r\n"
      "MAKEANSI      J\r\n"
      "ANSIFILE      CHATSTAT.ANS\r\n"
      "NAMECOLOR     14\r\n"
      "CALLCOLOR     12\r\n");
  WriteFileBytes(dir_.File("CHATSTAT.DAT"),
                 StatRecord("Zora Zett", 7) + StatRecord("", 3) + StatRecord("Anna Alt", 2));
  ASSERT_EQ(mkdir(dir_.File("chat").c_str(), 0755), 0);
  WriteFileBytes(dir_.File("chat/CHAT.LOG"), HeaderBlock("Anna Alt") + "S: hallo\r\n" +
                                                 HeaderBlock("Bo") + HeaderBlock("Neu Ling") +
                                                 HeaderBlock("Anna Alt") + HeaderBlock("Bo"));

  EXPECT_EQ(Run(), std::string(kTitleLine) +
                       "Lese die Konfigurationsdatei ein ... OK\n"
                       "Lese bestehende Daten ein .......... OK\n"
                       "Analysiere Logdatei ................ OK\n"
                       "Schreibe neue Statistiken .......... OK\n"
                       "Lösche vorhandene Logdatei ......... OK\n"
                       "Vorhandene Datensätze .............. 4 User\n"
                       "Gesamtzahl aller Chats ............. 14\n"
                       "Erstelle Statistik-Ansi ............ OK\n");
  EXPECT_EQ(exit_code_, 0);
  // Bo has two chats and both are in the total, but a name of up to three characters is not
  // stored, so no record of it appears here.
  EXPECT_EQ(File("CHATSTAT.DAT"),
            StatRecord("Zora Zett", 7) + StatRecord("Anna Alt", 4) + StatRecord("Neu Ling", 1));
  EXPECT_EQ(File("chat/CHAT.LOG"), "");
  const std::string name = "\x1B[1;33;40m" + std::string(15, ' ');
  const std::string call = "\x1B[1;31;40m";
  // The screen made from an empty table serves as the expected beginning, so only the user lines
  // are spelled out. Names are padded to 40 columns (9 + 31 for Zora Zett). Bo shows 1, not 2,
  // because a further chat of a known short name adds nothing to its entry.
  EXPECT_EQ(File("CHATSTAT.ANS"),
            StatisticsScreen(UserChatTable(), 0, 0) + name + "Zora Zett" + std::string(31, ' ') +
                call + "7 Chats\r\n" + name + "Anna Alt" + std::string(32, ' ') + call +
                "4 Chats\r\n" + name + "Bo" + std::string(38, ' ') + call + "1 Chats\r\n" + name +
                "Neu Ling" + std::string(32, ' ') + call + "1 Chats\r\n");
}

// The run returns before it locks or loads the data file, so even the incomplete record at its end
// must survive byte for byte.
TEST_F(TallierRunTest, WithoutConfigurationNothingElseIsTouched) {
  WriteFileBytes(dir_.File("CHATSTAT.DAT"), StatRecord("Anna Alt", 2) + "junk");
  EXPECT_EQ(Run(), std::string(kTitleLine) + "FEHLER BEI LESEN DER DATEI CHATSTAT.CFG !!!\n");
  EXPECT_EQ(exit_code_, platform::kDosFileNotFound);
  EXPECT_EQ(File("CHATSTAT.DAT"), StatRecord("Anna Alt", 2) + "junk");
}

// Without LOESCHE nothing marks the log as counted: the first run saves 2, the second loads those
// 2 and adds the same 2 again.
TEST_F(TallierRunTest, KeepingTheLogCountsItAgainNextTime) {
  Config("LOGFILE       CHAT.LOG\r\n");
  const std::string log = HeaderBlock("Anna Alt") + HeaderBlock("Anna Alt");
  WriteFileBytes(dir_.File("CHAT.LOG"), log);
  Run();
  std::string second = Run();
  EXPECT_NE(second.find("Gesamtzahl aller Chats ............. 4\n"), std::string::npos) << second;
  EXPECT_EQ(second.find("Lösche"), std::string::npos);
  EXPECT_EQ(File("CHATSTAT.DAT"), StatRecord("Anna Alt", 4));
  EXPECT_EQ(File("CHAT.LOG"), log);
  EXPECT_FALSE(Exists("CHATSTAT.ANS"));
}

// On a file system that tells case apart, the lower-case files must be the ones read, rewritten
// and emptied; a second file under the upper-case name would split the data. The lower-case j also
// counts as yes.
TEST_F(TallierRunTest, NamesOfTheConfigurationAreFoundWhateverTheirCase) {
  WriteFileBytes(dir_.File("chatstat.cfg"), "LOGFILE       CHAT.LOG\r\nLOESCHE       j\r\n");
  WriteFileBytes(dir_.File("chat.log"), HeaderBlock("Anna Alt"));
  WriteFileBytes(dir_.File("chatstat.dat"), StatRecord("Anna Alt", 2));
  Run();
  EXPECT_EQ(File("chatstat.dat"), StatRecord("Anna Alt", 3));
  EXPECT_EQ(File("chat.log"), "");
  EXPECT_FALSE(Exists("CHATSTAT.DAT"));
  EXPECT_FALSE(Exists("CHAT.LOG"));
}

// Read-only opening reports the missing log in a note after the step's OK, and the run goes on
// with the old counts.
TEST_F(TallierRunTest, MissingLogCountsNothingAndIsCreatedOnlyWhenEmptied) {
  Config("LOGFILE       CHAT.LOG\r\n");
  WriteFileBytes(dir_.File("CHATSTAT.DAT"), StatRecord("Anna Alt", 2));
  std::string out = Run();
  EXPECT_NE(out.find("Analysiere Logdatei ................ OK\n"
                     "Logdatei nicht gefunden: \"CHAT.LOG\"\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Gesamtzahl aller Chats ............. 2\n"), std::string::npos) << out;
  EXPECT_FALSE(Exists("CHAT.LOG"));

  // With LOESCHE the log is opened for emptying, which creates it when missing, so the step ends
  // with OK and an empty file remains.
  Config("LOGFILE       CHAT.LOG\r\nLOESCHE       J\r\n");
  out = Run();
  EXPECT_NE(out.find("Lösche vorhandene Logdatei ......... OK\n"), std::string::npos) << out;
  EXPECT_EQ(File("CHAT.LOG"), "");
  EXPECT_EQ(File("CHATSTAT.DAT"), StatRecord("Anna Alt", 2));
}

// Only header blocks count as chats; other log lines add nothing. An empty table is still saved,
// as a file of zero bytes.
TEST_F(TallierRunTest, NoDataFileAndNoChatsLeaveAnEmptyDataFile) {
  Config("LOGFILE       CHAT.LOG\r\n");
  WriteFileBytes(dir_.File("CHAT.LOG"), "S: nur Text\r\n");
  std::string out = Run();
  EXPECT_NE(out.find("Vorhandene Datensätze .............. 0 User\n"
                     "Gesamtzahl aller Chats ............. 0\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(Exists("CHATSTAT.DAT"));
  EXPECT_EQ(File("CHATSTAT.DAT"), "");
}

// No LOGFILE means no log is opened, so the emptying step is skipped even though LOESCHE is set.
// The counts are still saved, unchanged.
TEST_F(TallierRunTest, EmptyFileNamesSkipTheirStepsAndSaySo) {
  Config("LOESCHE       J\r\nMAKEANSI      J\r\n");
  WriteFileBytes(dir_.File("CHATSTAT.DAT"), StatRecord("Anna Alt", 2));
  EXPECT_EQ(Run(), std::string(kTitleLine) +
                       "Lese die Konfigurationsdatei ein ... OK\n"
                       "Lese bestehende Daten ein .......... OK\n"
                       "Analysiere Logdatei ................ OK\n"
                       "Kein LOGFILE in CHATSTAT.CFG: es wurde nichts gezählt.\n"
                       "Schreibe neue Statistiken .......... OK\n"
                       "Lösche vorhandene Logdatei ......... übersprungen\n"
                       "Vorhandene Datensätze .............. 1 User\n"
                       "Gesamtzahl aller Chats ............. 2\n"
                       "Erstelle Statistik-Ansi ............ übersprungen\n"
                       "Kein ANSIFILE in CHATSTAT.CFG: keine Statistik-Ansi geschrieben.\n");
  EXPECT_EQ(File("CHATSTAT.DAT"), StatRecord("Anna Alt", 2));
}

// A record is 258 bytes, so the 57 after the first cannot form one. Saving writes whole records
// only, and the leftover bytes are gone afterwards.
TEST_F(TallierRunTest, IncompleteDataFileIsReportedAndTheRunGoesOn) {
  Config("LOGFILE       CHAT.LOG\r\n");
  WriteFileBytes(dir_.File("CHAT.LOG"), HeaderBlock("Anna Alt"));
  WriteFileBytes(dir_.File("CHATSTAT.DAT"), StatRecord("Anna Alt", 2) + std::string(57, 'x'));
  std::string out = Run();
  EXPECT_NE(out.find("Lese bestehende Daten ein .......... OK\n"
                     "CHATSTAT.DAT: die letzten 57 Bytes sind kein ganzer Datensatz, ausgelassen.\n"
                     "Analysiere Logdatei"),
            std::string::npos)
      << out;
  EXPECT_EQ(File("CHATSTAT.DAT"), StatRecord("Anna Alt", 3));
}

// The screen is the last step, so its failure must not undo the saved counts or bring the log
// back; otherwise the next run would count the chat twice.
TEST_F(TallierRunTest, StatisticsScreenThatCannotBeWrittenStopsTheRunAfterTheSavedSteps) {
  Config(
      "LOGFILE       CHAT.LOG\r\nLOESCHE       J\r\n"
      "MAKEANSI      J\r\nANSIFILE      NOWHERE\\STAT.ANS\r\n");
  WriteFileBytes(dir_.File("CHAT.LOG"), HeaderBlock("Anna Alt"));
  std::string out;
  // Calls RunTallier directly instead of Run(), because the text written before the exception is
  // needed below.
  PlainProgress progress([&out](std::string_view s) { out += s; }, platform::Charset::kUtf8);
  try {
    RunTallier(progress, dir_.path());
    FAIL() << "no IoError";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.exit_code(), platform::kDosPathNotFound);
    // Closes the line of the unfinished step with FEHLER, as main does when it catches an IoError.
    progress.Failed();
  }
  EXPECT_NE(out.find("Erstelle Statistik-Ansi ............ FEHLER\n"), std::string::npos) << out;
  EXPECT_EQ(File("CHATSTAT.DAT"), StatRecord("Anna Alt", 1));
  EXPECT_EQ(File("CHAT.LOG"), "");
}

// A directory in place of the data file makes its use fail. The log is emptied only after the
// counts are saved, so its chats must still be there for a later run.
TEST_F(TallierRunTest, DataFileThatCannotBeUsedLeavesTheLogAlone) {
  Config("LOGFILE       CHAT.LOG\r\nLOESCHE       J\r\n");
  const std::string log = HeaderBlock("Anna Alt");
  WriteFileBytes(dir_.File("CHAT.LOG"), log);
  ASSERT_EQ(mkdir(dir_.File("CHATSTAT.DAT").c_str(), 0755), 0);
  EXPECT_THROW(Run(), platform::IoError);
  EXPECT_EQ(File("CHAT.LOG"), log);
}

}  // namespace
}  // namespace tallier
