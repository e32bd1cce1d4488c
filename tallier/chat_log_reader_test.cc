#include "tallier/chat_log_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "tallier/test_fixtures.h"
#include "testing/temp_dir.h"

namespace tallier {
namespace {

using testing_support::Entries;
using testing_support::HeaderBlock;
using testing_support::Of;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

Entries CountFile(const std::string& path) {
  ChatLogReader log;
  int err = 0;
  EXPECT_TRUE(log.OpenShared(path, err)) << err;
  UserChatTable table;
  log.CountInto(table);
  return Of(table);
}

// True when another opener (the door's append) would have to wait.
bool LockedAgainstAppends(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  bool busy = flock(fd, LOCK_EX | LOCK_NB) < 0 && errno == EWOULDBLOCK;
  close(fd);
  return busy;
}

TEST(HeaderNameTest, OnlyTheUserLineOfAHeaderHasAName) {
  struct Case {
    std::string line;
    bool header;
    std::string name;
  } cases[] = {
      {"\xB3 User  : Anna Alt", true, "Anna Alt"},
      {"\xB3 User  : ", true, ""},
      {"\xB3 User  : " + std::string(41, 'n') + "x", true, std::string(40, 'n')},
      {"\xB3 User  :  Anna Alt  ", true, " Anna Alt  "},
      {"\xB3 User  :", false, ""},
      {"\xB3 User : Anna Alt", false, ""},
      {"\xB3 user  : Anna Alt", false, ""},
      {"| User  : Anna Alt", false, ""},
      {"\xB3 Sysop : Der Sysop", false, ""},
      {"U: \xB3 User  : Anna Alt", false, ""},
      {"S: \xB3 User  : Anna Alt", false, ""},
  };
  for (const Case& c : cases) {
    std::string_view name;
    EXPECT_EQ(HeaderName(c.line, name), c.header) << c.line;
    if (c.header) {
      EXPECT_EQ(name, c.name) << c.line;
    }
  }
}

TEST(ChatLogReaderTest, CountsTheHeadersOfALogAsTheDoorWritesIt) {
  TempDir dir;
  std::string long_name(45, 'L');
  WriteFileBytes(dir.File("CHAT.LOG"), HeaderBlock("Anna Alt") + "S: hallo\r\nU: wie\xFFgeht\r\n" +
                                           // A caller cannot forge a header by typing one.
                                           "U: \xB3 User  : Anna Alt\r\n" +
                                           HeaderBlock("Bert Bunt") + HeaderBlock("Anna Alt") +
                                           HeaderBlock(long_name) +
                                           HeaderBlock(long_name.substr(0, 40) + "different tail") +
                                           HeaderBlock("") + HeaderBlock("Bo") + HeaderBlock("Bo"));
  EXPECT_EQ(
      CountFile(dir.File("CHAT.LOG")),
      (Entries{
          {"Anna Alt", 2}, {"Bert Bunt", 1}, {long_name.substr(0, 40), 2}, {"", 1}, {"Bo", 1}}));
}

TEST(ChatLogReaderTest, LongLinesAndStrayBytesNeverHideTheHeadersAfterThem) {
  TempDir dir;
  // A 300-character chat line is cut at 255, its rest skipped, not read as
  // a line; a Ctrl-Z a caller typed does not end the log; LF line ends and
  // a last line without any end are still lines.
  std::string fake_header_at_256 = "U: " + std::string(252, 'x') + "\xB3 User  : Nobody";
  WriteFileBytes(dir.File("CHAT.LOG"), HeaderBlock("Anna Alt") + fake_header_at_256 + "\r\n" +
                                           "U: oops\x1A still typing\r\n" +
                                           HeaderBlock("Bert Bunt") + "\xB3 User  : Carl Chen\n" +
                                           "\xB3 User  : Dora Dunn");
  EXPECT_EQ(CountFile(dir.File("CHAT.LOG")),
            (Entries{{"Anna Alt", 1}, {"Bert Bunt", 1}, {"Carl Chen", 1}, {"Dora Dunn", 1}}));
}

TEST(ChatLogReaderTest, MissingLogIsNotCreatedBySharedOpen) {
  TempDir dir;
  ChatLogReader log;
  int err = 0;
  EXPECT_FALSE(log.OpenShared(dir.File("CHAT.LOG"), err));
  EXPECT_EQ(err, ENOENT);
  EXPECT_NE(access(dir.File("CHAT.LOG").c_str(), F_OK), 0);
}

TEST(ChatLogReaderTest, ExclusiveOpenHoldsOffAppendsUntilTheLogIsEmpty) {
  TempDir dir;
  const std::string path = dir.File("CHAT.LOG");
  WriteFileBytes(path, HeaderBlock("Anna Alt"));
  {
    ChatLogReader log;
    log.OpenExclusive(path);
    UserChatTable table;
    EXPECT_EQ(log.CountInto(table), 1u);
    EXPECT_TRUE(LockedAgainstAppends(path));
    log.Clear();
    EXPECT_TRUE(LockedAgainstAppends(path));
    EXPECT_EQ(ReadFileBytes(path), "");
  }
  EXPECT_FALSE(LockedAgainstAppends(path));
  // The door's next append goes into the same, now empty, file.
  platform::AppendLocked(path, HeaderBlock("Bert Bunt"));
  EXPECT_EQ(CountFile(path), (Entries{{"Bert Bunt", 1}}));
}

TEST(ChatLogReaderTest, ExclusiveOpenCreatesAMissingLog) {
  TempDir dir;
  ChatLogReader log;
  log.OpenExclusive(dir.File("CHAT.LOG"));
  log.Clear();
  log.Close();
  EXPECT_EQ(access(dir.File("CHAT.LOG").c_str(), F_OK), 0);
  EXPECT_EQ(ReadFileBytes(dir.File("CHAT.LOG")), "");
}

TEST(ChatLogReaderTest, SharedOpenKeepsAppendsOutWhileItReads) {
  TempDir dir;
  WriteFileBytes(dir.File("CHAT.LOG"), HeaderBlock("Anna Alt"));
  ChatLogReader log;
  int err = 0;
  ASSERT_TRUE(log.OpenShared(dir.File("CHAT.LOG"), err));
  EXPECT_TRUE(LockedAgainstAppends(dir.File("CHAT.LOG")));
  log.Close();
  EXPECT_FALSE(LockedAgainstAppends(dir.File("CHAT.LOG")));
}

TEST(ChatLogReaderTest, ReportsProgressUpToTheWholeFile) {
  TempDir dir;
  std::string chat = HeaderBlock("Anna Alt") + "S: " + std::string(200, 's') + "\r\n";
  std::string bytes;
  while (bytes.size() < (9u << 20)) bytes += chat;
  WriteFileBytes(dir.File("CHAT.LOG"), bytes);
  ChatLogReader log;
  int err = 0;
  ASSERT_TRUE(log.OpenShared(dir.File("CHAT.LOG"), err));
  UserChatTable table;
  std::vector<uint64_t> seen;
  uint64_t headers = log.CountInto(table, [&](uint64_t done, uint64_t size) {
    EXPECT_EQ(size, bytes.size());
    seen.push_back(done);
  });
  EXPECT_EQ(headers, bytes.size() / chat.size());
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_EQ(seen.back(), bytes.size());
}

}  // namespace
}  // namespace tallier
