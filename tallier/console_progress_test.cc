/*
 * Runs ConsoleProgress against a console held in memory and compares the characters, attributes,
 * cursor and tones it leaves there. Some tests let RunTallier work on a temporary directory and
 * look at the screen afterwards; others call the progress methods themselves, in the order a run
 * would. The expected columns follow from the layout: a label starts at column 20 and takes 37
 * columns, so its result starts at column 57.
 */
#include "tallier/console_progress.h"

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/memory_console.h"
#include "tallier/tallier_run.h"
#include "tallier/test_fixtures.h"
#include "testing/temp_dir.h"

namespace tallier {
namespace {

using platform::MakeAttr;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// x and y count from 1. The bytes come back unconverted, so an umlaut is expected as a single byte
// such as \x94.
std::string Text(const platform::Screen& s, int x, int y, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>(s.At(x + i, y).ch);
  return out;
}

std::string Row(const platform::Screen& s, int y) { return Text(s, 1, y, 80); }

// The whole row with `text` starting at column x and nothing else on it: x = 20 puts 19 blanks in
// front.
std::string Padded(const std::string& text, int x) {
  std::string row(static_cast<size_t>(x - 1), ' ');
  row += text;
  row.resize(80, ' ');
  return row;
}

// Keeps what row 5 showed behind its label at every flush.
class WatchingConsole : public platform::MemoryConsole {
 public:
  // Looks after the base class has flushed, so percentages that are overwritten later are kept
  // too. 24 characters from column 57 reach the edge at column 80.
  void Flush() override {
    MemoryConsole::Flush();
    seen.push_back(Text(screen(), 57, 5, 24));
  }
  std::vector<std::string> seen;
};

TEST(ConsoleProgressTest, RunStandsInItsFixedLayout) {
  TempDir dir;
  WriteFileBytes(dir.File("CHATSTAT.CFG"),
                 "LOGFILE       CHAT.LOG\r\nLOESCHE       J\r\nMAKEANSI      J\r\n"
                 "ANSIFILE      STAT.ANS\r\n");
  WriteFileBytes(dir.File("CHAT.LOG"),
                 testing_support::HeaderBlock("Anna Alt") + testing_support::HeaderBlock("Bo"));
  platform::MemoryConsole console;
  ConsoleProgress progress(console);
  RunTallier(progress, dir.path());
  const platform::Screen& s = console.screen();

  EXPECT_EQ(Row(s, 1), Padded("TALLIER VERSioN 0.1 - Chats pro Anrufer aus der Chat-Logdatei", 3));
  EXPECT_EQ(s.At(3, 1).attr, MakeAttr(15, 0));
  const char* rows[] = {
      "Lese die Konfigurationsdatei ein ... OK",
      "Lese bestehende Daten ein .......... OK",
      "Analysiere Logdatei ................ OK",
      "Schreibe neue Statistiken .......... OK",
      "L\x94sche vorhandene Logdatei ......... OK",
      "Vorhandene Datens\x84tze .............. 2 User",
      "Gesamtzahl aller Chats ............. 2",
      "Erstelle Statistik-Ansi ............ OK",
  };
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(Row(s, 3 + i), Padded(rows[i], 20)) << "row " << 3 + i;
    EXPECT_EQ(s.At(20, 3 + i).attr, MakeAttr(7, 0));
    EXPECT_EQ(s.At(57, 3 + i).attr, MakeAttr(7, 0));
  }
  // Row 12 would take the first note, so a blank one also shows that the run made none.
  for (int y : {2, 11, 12, 25}) EXPECT_EQ(Row(s, y), std::string(80, ' ')) << "row " << y;
  // The cursor stays behind the last text written.
  EXPECT_EQ(s.CursorX(), 59);
  // Row 10 is the last step's; column 59 is 57 plus the two letters of OK.
  EXPECT_EQ(s.CursorY(), 10);
  EXPECT_TRUE(console.tones().empty());
}

TEST(ConsoleProgressTest, LargeLogShowsAPercentageThatEndsAsOk) {
  TempDir dir;
  WriteFileBytes(dir.File("CHATSTAT.CFG"), "LOGFILE       CHAT.LOG\r\n");
  std::string chat =
      testing_support::HeaderBlock("Anna Alt") + "U: " + std::string(200, 'u') + "\r\n";
  std::string log;
  while (log.size() < 3 * kPercentFromBytes + (8u << 20)) log += chat;
  WriteFileBytes(dir.File("CHAT.LOG"), log);
  WatchingConsole console;
  ConsoleProgress progress(console);
  RunTallier(progress, dir.path());
  int percents = 0;
  for (const std::string& shown : console.seen) {
    if (shown.find('%') != std::string::npos) ++percents;
  }
  EXPECT_GE(percents, 2);
  // OK written over 100% would leave OK0%, so the 22 blanks prove that EndStep cleared the rest of
  // the row.
  EXPECT_EQ(Text(console.screen(), 57, 5, 24), "OK" + std::string(22, ' '));
}

TEST(ConsoleProgressTest, NotesStandBelowWithoutMovingTheCursor) {
  platform::MemoryConsole console;
  ConsoleProgress progress(console);
  progress.Title("T");
  progress.BeginStep(4, "Lese bestehende Daten ein .......... ");
  progress.EndStep("OK");
  progress.Note("erste Notiz");
  // From column 3 a note has 80 - 3 = 77 columns, so 23 of these characters are dropped and column
  // 80 stays blank.
  progress.Note(std::string(100, 'n'));
  const platform::Screen& s = console.screen();
  EXPECT_EQ(Row(s, 12), Padded("erste Notiz", 3));
  EXPECT_EQ(Row(s, 13), Padded(std::string(77, 'n'), 3)) << "a note keeps to its row";
  EXPECT_EQ(Row(s, 14), std::string(80, ' '));
  // Note puts the cursor back behind the result: 20 + 37 + 2.
  EXPECT_EQ(s.CursorX(), 59);
  EXPECT_EQ(s.CursorY(), 4);
}

TEST(ConsoleProgressTest, FailureIsMarkedBehindTheOpenStep) {
  platform::MemoryConsole console;
  ConsoleProgress progress(console);
  progress.Title("T");
  progress.BeginStep(3, "Lese die Konfigurationsdatei ein ... ");
  progress.EndStep("OK");
  progress.BeginStep(6, "Schreibe neue Statistiken .......... ");
  progress.Failed();
  EXPECT_EQ(Text(console.screen(), 57, 3, 6), "OK    ");
  EXPECT_EQ(Text(console.screen(), 57, 6, 6), "FEHLER");
  EXPECT_EQ(console.screen().At(57, 6).attr, MakeAttr(4, 0));
  // With a step open or not, Failed leaves the cursor at column 1 of the next free note row, for
  // the error report.
  EXPECT_EQ(console.screen().CursorX(), 1);
}

TEST(ConsoleProgressTest, MissingConfigurationShowsTheErrorScreenBetweenTwoTones) {
  TempDir dir;
  platform::MemoryConsole console;
  ConsoleProgress progress(console);
  RunTallier(progress, dir.path());
  const platform::Screen& s = console.screen();
  for (int y = 1; y <= 25; ++y) {
    if (y == 5) continue;
    EXPECT_EQ(Row(s, y), std::string(80, ' ')) << "row " << y;
  }
  EXPECT_EQ(Row(s, 5), Padded("FEHLER BEI LESEN DER DATEI CHATSTAT.CFG !!!", 15));
  EXPECT_EQ(s.At(15, 5).attr, MakeAttr(4, 0));
  EXPECT_EQ(console.tones(), (std::vector<std::pair<int, int>>{{1000, 50}, {1000, 50}}));
  // The message starts at column 15 and is 43 characters long, short of the 65 columns where it
  // would be cut.
  EXPECT_EQ(s.CursorX(), 15 + 43);
}

// Translations longer than their places are cut there, visibly, and the
// results behind the labels stay in their column.
TEST(ConsoleProgressTest, LongTranslationsAreCutBeforeTheirNeighbours) {
  TempDir dir;
  WriteFileBytes(dir.File("CHATSTAT.CFG"), "LOGFILE       CHAT.LOG\r\n");
  WriteFileBytes(dir.File("CHAT.LOG"), testing_support::HeaderBlock("Anna Alt"));
  platform::Texts texts;
  texts.Set(platform::Text::kTallierTitle, std::string(90, 'T'));
  texts.Set(platform::Text::kTallierStepConfig, "Reading the configuration file, slowly ... ");
  texts.Set(platform::Text::kTallierOk, "fine" + std::string(30, '!'));
  texts.Set(platform::Text::kTallierUsers, "{users} callers in the table, all of them counted");
  // The texts go through a language file because reading it is what reports the ones that are too
  // wide.
  WriteFileBytes(dir.File("texts.lng"), platform::LanguageFile(texts));
  const platform::TextsRead read = platform::ReadToolTexts(dir.path());
  ASSERT_EQ(read.problems.size(), 4u);  // each too long, and said as notes
  const std::string said = "tallier.title is 90 columns wide where 77 fit; it is shown cut";
  EXPECT_EQ(read.problems[0].substr(read.problems[0].size() - said.size()), said);
  platform::MemoryConsole console;
  ConsoleProgress progress(console, read.texts);
  RunTallier(progress, dir.path(), read);
  const platform::Screen& s = console.screen();
  EXPECT_EQ(Row(s, 1), Padded(std::string(76, 'T') + "\xAF", 3));
  // The literal is split after \xAF because a hex escape takes in all hex digits that follow, and
  // the f of "fine" is one. The label is 36 characters and the mark, 37 in all; the result is 4 +
  // 18 and the mark, the 23 columns left from column 57.
  EXPECT_EQ(Row(s, 3), Padded("Reading the configuration file, slow\xAF"
                              "fine" +
                                  std::string(18, '!') + "\xAF",
                              20));
  // The number replaces {users} before the cut: "1 callers in the table" is 22 characters, and the
  // mark takes the 23rd column. The label was not translated and keeps its built-in text.
  EXPECT_EQ(Row(s, 8),
            Padded("Vorhandene Datens\x84tze .............. 1 callers in the table\xAF", 20));
  EXPECT_EQ(Text(s, 3, 12, 8), read.problems[0].substr(0, 8)) << "the problems are notes";
}

}  // namespace
}  // namespace tallier
