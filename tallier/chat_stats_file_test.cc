/*
 * Puts record files through loading and saving in a temporary directory and compares table
 * entries, load counters and file bytes. Most tests write raw bytes first and then look at what
 * LoadChatStats makes of them. The failure tests expect an IoError instead, because a table loaded
 * only in part and saved again would replace the stored counts.
 */
#include "tallier/chat_stats_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dosfs.h"
#include "tallier/test_fixtures.h"
#include "testing/temp_dir.h"

namespace tallier {
namespace {

using testing_support::Entries;
using testing_support::Of;
using testing_support::ReadFileBytes;
using testing_support::StatRecord;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

TEST(ChatStatsFileTest, MissingFileIsAnEmptyTable) {
  TempDir dir;
  UserChatTable table;
  ChatStatsLoad load = LoadChatStats(dir.File("CHATSTAT.DAT"), table);
  EXPECT_EQ(load.records, 0u);
  EXPECT_EQ(table.UserCount(), 0u);
  // With no entries and no header in the format, the save leaves a file of zero bytes.
  SaveChatStats(dir.File("CHATSTAT.DAT"), table);
  EXPECT_EQ(ReadFileBytes(dir.File("CHATSTAT.DAT")), "");
}

TEST(ChatStatsFileTest, SkipsEmptyNamesAndCountsBelowOneAndKeepsFileOrder) {
  TempDir dir;
  WriteFileBytes(dir.File("CHATSTAT.DAT"),
                 StatRecord("Zora Zett", 7, 'x') + StatRecord("", 5) + StatRecord("Null User", 0) +
                     StatRecord("Negativ", -4) + StatRecord("Abe", 3) + StatRecord("Anna Alt", 2) +
                     StatRecord("Zora Zett", 1) + StatRecord(std::string(255, 'L'), 32767));
  UserChatTable table;
  ChatStatsLoad load = LoadChatStats(dir.File("CHATSTAT.DAT"), table);
  // All eight whole records count as read, though three of them are dropped: the empty name and
  // the counts 0 and -4. Five entries remain.
  EXPECT_EQ(load.records, 8u);
  EXPECT_EQ(load.trailing_bytes, 0u);
  // The second "Zora Zett" stays an entry of its own, since loading does not merge equal names.
  // "Abe" is loaded too; the limit on short names applies only when saving.
  EXPECT_EQ(Of(table), (Entries{{"Zora Zett", 7},
                                {"Abe", 3},
                                {"Anna Alt", 2},
                                {"Zora Zett", 1},
                                {std::string(255, 'L'), 32767}}));
  // The plain sum would be 7 + 3 + 2 + 1 + 32767 = 32780, which is more than a signed 16-bit count
  // can hold.
  EXPECT_EQ(table.ChatTotal(), 32767) << "the total stops at the largest count";
}

TEST(ChatStatsFileTest, SavesWhatItLoadedButShortNamesByteForByte) {
  TempDir dir;
  // Bytes behind the name are not significant; they are written as zeros.
  WriteFileBytes(dir.File("CHATSTAT.DAT"), StatRecord("Zora Zett", 7, 'x') + StatRecord("", 5) +
                                               StatRecord("Abe", 3) + StatRecord("Anna Alt", 300) +
                                               StatRecord("Zora Zett", 1));
  UserChatTable table;
  LoadChatStats(dir.File("CHATSTAT.DAT"), table);
  SaveChatStats(dir.File("CHATSTAT.DAT"), table);
  // The empty name is lost at the load and "Abe", with three characters, at the save. The count
  // 300 is 0x012C and fills both count bytes, so a wrong byte order would show here.
  EXPECT_EQ(ReadFileBytes(dir.File("CHATSTAT.DAT")),
            StatRecord("Zora Zett", 7) + StatRecord("Anna Alt", 300) + StatRecord("Zora Zett", 1));
}

TEST(ChatStatsFileTest, IncompleteLastRecordIsLeftOutAndReported) {
  TempDir dir;
  // The file has 258 + 100 bytes. The cut falls inside the second record's name field, so its
  // count is not there at all.
  WriteFileBytes(dir.File("CHATSTAT.DAT"),
                 StatRecord("Anna Alt", 2) + StatRecord("Bert Bunt", 4).substr(0, 100));
  UserChatTable table;
  ChatStatsLoad load = LoadChatStats(dir.File("CHATSTAT.DAT"), table);
  EXPECT_EQ(load.records, 1u);
  EXPECT_EQ(load.trailing_bytes, 100u);
  EXPECT_EQ(Of(table), (Entries{{"Anna Alt", 2}}));
}

TEST(ChatStatsFileTest, LoadsFilesLargerThanOneReadAndMoreThanAHundredUsers) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += StatRecord("User " + std::to_string(i), 1);
  bytes += "tail";
  WriteFileBytes(dir.File("CHATSTAT.DAT"), bytes);
  UserChatTable table;
  ChatStatsLoad load = LoadChatStats(dir.File("CHATSTAT.DAT"), table);
  EXPECT_EQ(table.UserCount(), 1000u);
  EXPECT_EQ(table.entries()[999].Name, "User 999");
  EXPECT_EQ(load.trailing_bytes, 4u);
  EXPECT_EQ(table.ChatTotal(), 1000);
}

TEST(ChatStatsFileTest, UnreadableFileStopsInsteadOfCountingAsEmpty) {
  // Counting on from an empty table would overwrite the stored counts.
  TempDir dir;
  // A directory under the file's name cannot be read as a file by any user, whereas permission
  // bits would not stop a test run as root.
  ASSERT_EQ(mkdir(dir.File("CHATSTAT.DAT").c_str(), 0755), 0);
  UserChatTable table;
  try {
    LoadChatStats(dir.File("CHATSTAT.DAT"), table);
    FAIL() << "no IoError";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.dos_error(), platform::kDosAccessDenied);
  }
}

TEST(ChatStatsFileTest, AFileOfMoreRecordsThanAnyBoardHasCallersIsRefused) {
  TempDir dir;
  const std::string record = StatRecord("Anna Alt", 2);
  std::string bytes;
  bytes.reserve(65537 * record.size());
  // Equal names are enough here, because the limit is on records and not on different users.
  for (int i = 0; i < 65536; ++i) bytes += record;
  WriteFileBytes(dir.File("CHATSTAT.DAT"), bytes);
  UserChatTable table;
  EXPECT_EQ(LoadChatStats(dir.File("CHATSTAT.DAT"), table).records, 65536u);
  // One more: saving what could be read would lose the rest.
  WriteFileBytes(dir.File("CHATSTAT.DAT"), bytes + record);
  UserChatTable refused;
  try {
    LoadChatStats(dir.File("CHATSTAT.DAT"), refused);
    FAIL() << "no IoError";
  } catch (const platform::IoError& e) {
    // The refusal is reported as a read fault, unlike the access error of the directory above.
    EXPECT_EQ(e.dos_error(), platform::kDosReadFault);
  }
}

TEST(ChatStatsFileTest, SaveIntoAMissingDirectoryFailsLoudly) {
  TempDir dir;
  UserChatTable table;
  table.Add("Anna Alt", 2);
  // The directory "gone" was not created, so there is no place to write the new file.
  EXPECT_THROW(SaveChatStats(dir.File("gone/CHATSTAT.DAT"), table), platform::IoError);
}

}  // namespace
}  // namespace tallier
