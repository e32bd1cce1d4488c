/*
 * Exercises reading and writing of TEMPLATE.CTL on real files, each test in a temporary directory
 * of its own. Input comes from the shared record encoder or from a table, and results are checked
 * as table entries or as raw bytes. A slot that no record reached must equal a default
 * TemplateRecord, which is what a fresh table holds.
 */
#include "layouter/template_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "layouter/editor_test_rig.h"
#include "platform/dosfs.h"

namespace layouter {
namespace {

using common::TemplateRecord;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

TEST(ReadTemplateFile, PlacesRecordsByNumberAndSkipsWhatIsNoTemplate) {
  TempDir dir;
  TemplateRecord negative = MakeRecord(9, -5, "NEG.ANS");
  std::string bytes = common::EncodeTemplateRecords(
      {MakeRecord(3, 10, "FIRST.ANS"), MakeRecord(0, 70), MakeRecord(51, 80), MakeRecord(-1, 90),
       negative, MakeRecord(3, 20, "SECOND.ANS"), MakeRecord(50, 30)});
  // 48 bytes is the longest tail still short of a 49-byte record, so a loop condition off by one
  // would show here.
  bytes += std::string(48, '\x07');  // a trailing fragment, no whole record
  WriteFileBytes(dir.File("TEMPLATE.CTL"), bytes);

  EditorTable table;
  ReadTemplateFile(TemplateFilePath(dir.path()), table);

  EXPECT_EQ(table[3], MakeRecord(3, 20, "SECOND.ANS")) << "the later record of a number wins";
  EXPECT_EQ(table[9].SysopMinX, -5) << "values are taken unchanged";
  EXPECT_EQ(table[9].AnsiFile, "NEG.ANS");
  EXPECT_EQ(table[50], MakeRecord(50, 30));
  // Neighbours of the filled slots must still be default: nothing landed one off, and records 0
  // and -1 were not clamped to 1.
  for (int n : {1, 2, 4, 8, 10, 49}) EXPECT_EQ(table[n], TemplateRecord{}) << n;
}

TEST(ReadTemplateFile, FindsTheFileWhateverTheCaseOfItsName) {
  TempDir dir;
  WriteFileBytes(dir.File("template.ctl"), common::EncodeTemplateRecords({MakeRecord(2, 5)}));
  EditorTable table;
  ReadTemplateFile(TemplateFilePath(dir.path()), table);
  EXPECT_EQ(table[2].SysopMinX, 5);
}

TEST(ReadTemplateFile, MissingFileIsDosError2) {
  TempDir dir;
  EditorTable table;
  try {
    ReadTemplateFile(TemplateFilePath(dir.path()), table);
    FAIL() << "no error";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.exit_code(), platform::kDosFileNotFound);
  }
}

TEST(WriteTemplateFile, AlwaysFiftyRecordsInOrder) {
  TempDir dir;
  EditorTable table;
  table[7] = MakeRecord(0, 100, "SIEBEN.ANS");  // the slot, not the stored Number, decides
  WriteTemplateFile(TemplateFilePath(dir.path()), table);

  std::string bytes = ReadFileBytes(dir.File("TEMPLATE.CTL"));
  ASSERT_EQ(bytes.size(), 2450u);
  for (int n = 1; n <= 50; ++n) {
    // Record n starts at byte (n - 1) * 49, so slot 7 begins at 294.
    TemplateRecord r =
        common::DecodeTemplateRecord(std::string_view(bytes).substr((n - 1) * 49, 49));
    EXPECT_EQ(r.Number, n);
    if (n == 7) {
      EXPECT_EQ(r.SysopMinX, 100);
      EXPECT_EQ(r.AnsiFile, "SIEBEN.ANS");
    } else {
      EXPECT_EQ(r.SysopMinX, 0);
      EXPECT_EQ(r.AnsiFile, "");
    }
  }
}

TEST(WriteTemplateFile, AFullFileReadAndWrittenIsUnchangedToTheByte) {
  TempDir dir;
  std::vector<TemplateRecord> records;
  for (int n = 1; n <= 50; ++n) {
    // n * 3 - 40 is negative up to n = 13 (-1) and positive from 14 (2), so both signs make the
    // round trip.
    TemplateRecord r = MakeRecord(n, n * 3 - 40, "T" + std::to_string(n) + ".ANS");
    // Bytes behind a shorter name, as an earlier, longer name left them.
    r.ansi_bytes.fill('x');
    records.push_back(r);
  }
  std::string original = common::EncodeTemplateRecords(records);
  WriteFileBytes(dir.File("TEMPLATE.CTL"), original);

  EditorTable table;
  std::string path = TemplateFilePath(dir.path());
  ReadTemplateFile(path, table);
  WriteTemplateFile(path, table);
  EXPECT_EQ(ReadFileBytes(dir.File("TEMPLATE.CTL")), original);
}

TEST(WriteTemplateFile, AFailedWriteLeavesTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
  TempDir dir;
  std::string original = common::EncodeTemplateRecords({MakeRecord(1, 1)});
  WriteFileBytes(dir.File("TEMPLATE.CTL"), original);
  // Without write permission on the directory no entry can be created or renamed in it, which is
  // what makes the replacement fail.
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  EditorTable table;
  table[1] = MakeRecord(1, 99);
  EXPECT_THROW(WriteTemplateFile(TemplateFilePath(dir.path()), table), platform::IoError);
  // EXPECT_THROW lets the test go on when it fails, so this line is reached either way. Until it
  // runs, nothing in the directory can be deleted.
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(ReadFileBytes(dir.File("TEMPLATE.CTL")), original);
}

}  // namespace
}  // namespace layouter
