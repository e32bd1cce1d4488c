/*
 * Exercises the log reader on real files: which lines count as headers, how the shared and
 * exclusive locks hold off a second opener, how progress is reported, and what happens when the
 * log shrinks during a count. CountFile runs a whole open, count and close cycle and returns the
 * table's entries for comparison. LockedAgainstAppends plays the appending side by trying the lock
 * without waiting. Mapping and plain reading are two routes to the same result, so one test runs
 * random logs through both.
 */
#include "tallier/chat_log_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <random>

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

// `part` as CountInto takes it: the size of a mapped part, or 0 to read.
Entries CountFile(const std::string& path, size_t part = ChatLogReader::kMappedPart,
                  uint64_t* headers = nullptr) {
  // The reader is local, so its destructor gives up the shared lock on return and the next call or
  // append starts unhindered.
  ChatLogReader log;
  int err = 0;
  EXPECT_TRUE(log.OpenShared(path, err)) << err;
  UserChatTable table;
  uint64_t n = log.CountInto(table, {}, part);
  if (headers != nullptr) *headers = n;
  return Of(table);
}

// True when another opener (the door's append) would have to wait.
bool LockedAgainstAppends(const std::string& path) {
  // A flock belongs to the open file description, so this second open conflicts with a lock held
  // by a reader in the same process. Without O_CREAT a missing file stays missing and the answer
  // is false.
  int fd = open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) return false;
  // LOCK_NB makes the attempt fail with EWOULDBLOCK where a real appender would sleep; without it
  // the test would hang on its own lock.
  bool busy = flock(fd, LOCK_EX | LOCK_NB) < 0 && errno == EWOULDBLOCK;
  // If the attempt did get the lock, closing the only descriptor releases it again, so the probe
  // leaves nothing behind.
  close(fd);
  return busy;
}

// The prefix must stand at the start of the line and match exactly, including the blank after the
// colon: with that blank and nothing else the name is empty, without it the line is no header. Of
// the 42 characters in the long case 40 are kept.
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
    // The name is compared only for headers; for other lines just the false result is checked.
    if (c.header) {
      EXPECT_EQ(name, c.name) << c.line;
    }
  }
}

TEST(ChatLogReaderTest, CountsTheHeadersOfALogAsTheDoorWritesIt) {
  TempDir dir;
  // Five characters longer than the 40 that are kept. The second long name shares those 40 and
  // differs only behind them, so both chats fall on one entry with a count of 2.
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
  // The last header has no line end, so it is only found if the end of the file also ends a name.
  WriteFileBytes(dir.File("CHAT.LOG"), HeaderBlock("Anna Alt") + fake_header_at_256 + "\r\n" +
                                           "U: oops\x1A still typing\r\n" +
                                           HeaderBlock("Bert Bunt") + "\xB3 User  : Carl Chen\n" +
                                           "\xB3 User  : Dora Dunn");
  EXPECT_EQ(CountFile(dir.File("CHAT.LOG")),
            (Entries{{"Anna Alt", 1}, {"Bert Bunt", 1}, {"Carl Chen", 1}, {"Dora Dunn", 1}}));
}

// A count that leaves the log alone must not create one as a side effect, unlike OpenExclusive.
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
    // Counting works on the exclusively locked descriptor as well, because fd() falls back to it
    // when no shared one is open.
    EXPECT_EQ(log.CountInto(table), 1u);
    EXPECT_TRUE(LockedAgainstAppends(path));
    log.Clear();
    // Clear empties the file but keeps the lock; only Close or the destructor at the end of this
    // block lets appenders in.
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
  // The reader's lock is only shared, but an appender asks for an exclusive one, which any shared
  // holder blocks.
  EXPECT_TRUE(LockedAgainstAppends(dir.File("CHAT.LOG")));
  log.Close();
  EXPECT_FALSE(LockedAgainstAppends(dir.File("CHAT.LOG")));
}

TEST(ChatLogReaderTest, ReportsProgressUpToTheWholeFile) {
  TempDir dir;
  std::string chat = HeaderBlock("Anna Alt") + "S: " + std::string(200, 's') + "\r\n";
  // Something over 9 MiB, so a hundredth of it, about 94 KB, lies between the limits of 64 KiB and
  // 4 MiB and is used as the step. The log also spans several 2 MiB mapped parts, so the progress
  // has to carry on across them.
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
  // The log is a whole number of identical chats with one header each, so the division is exact.
  EXPECT_EQ(headers, bytes.size() / chat.size());
  ASSERT_GE(seen.size(), 3u);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  // The closing report is made after the search whatever the step, so the last value is the full
  // size even if the file does not end on a step.
  EXPECT_EQ(seen.back(), bytes.size());
}

TEST(ChatLogReaderTest, MappedPartsFindWhatReadingFinds) {
  // Logs of a few pages, mapped a page at a time, so that prefixes, names,
  // line ends and long lines fall across many part boundaries.
  TempDir dir;
  const std::string path = dir.File("CHAT.LOG");
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const std::string prefix = "\xB3 User  : ";
  // Fragments rather than whole lines, so that chance joins them into awkward cases: prefix plus
  // "Anna" followed by the 37 n's gives a name of 41 characters, one more than is kept, and a run
  // of y's carries lines past the 255 limit.
  const std::string pieces[] = {prefix,
                                prefix + "Anna",
                                prefix + "Bert Bunt",
                                "\r\n",
                                "\n",
                                "\r",
                                "\x1A",
                                "\xB3",
                                "S: ",
                                "ab",
                                std::string(37, 'n'),
                                std::string(250, 'y'),
                                "\r\n" + prefix + std::string(45, 'L')};
  // The fixed seed yields the same logs on every run, so the round number in a failure message is
  // enough to find the log again.
  std::mt19937 rng(23);
  for (int round = 0; round < 150; ++round) {
    std::string log;
    while (log.size() < 3 * page + rng() % page) log += pieces[rng() % std::size(pieces)];
    WriteFileBytes(path, log);
    uint64_t mapped = 0, read = 0;
    // A part of one page gives the most boundaries: each window holds that page and its
    // neighbours. A part of 0 takes the reading route, which serves as the yardstick.
    ASSERT_EQ(CountFile(path, page, &mapped), CountFile(path, 0, &read)) << "round " << round;
    ASSERT_EQ(mapped, read) << "round " << round;
  }
}

TEST(ChatLogReaderTest, ALogShortenedWhileItIsMappedIsAReadFault) {
  // Nothing that follows the rules shortens a log that is being read, but
  // a hand (or a log rotation) may: the count is refused, not cut short, and
  // a later fault in the program is no longer taken for it.
  TempDir dir;
  const std::string path = dir.File("CHAT.LOG");
  std::string bytes;
  while (bytes.size() < (1u << 20)) bytes += HeaderBlock("Anna Alt");
  WriteFileBytes(path, bytes);
  struct sigaction before {};
  // With a null action this only queries the handler in force, so the later check holds whatever
  // it was before the count.
  sigaction(SIGBUS, nullptr, &before);
  ChatLogReader log;
  int err = 0;
  ASSERT_TRUE(log.OpenShared(path, err));
  UserChatTable table;
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  try {
    log.CountInto(
        table, [&](uint64_t, uint64_t) { ASSERT_EQ(truncate(path.c_str(), 100), 0); }, page);
    ADD_FAILURE() << "counted a shortened log";
  } catch (const platform::IoError& error) {
    EXPECT_EQ(error.dos_error(), platform::kDosReadFault);
    EXPECT_NE(std::string(error.what()).find("shortened"), std::string::npos) << error.what();
  }
  struct sigaction after {};
  sigaction(SIGBUS, nullptr, &after);
  // The exception leaves CountInto through the guard's destructor, which must put the earlier
  // handler back on this path too.
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

}  // namespace
}  // namespace tallier
