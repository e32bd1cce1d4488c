/*
 * Tests the stored form of page messages, the way back from it, and the display form. Most tests
 * start from Sample() and change the fields they are about. The last one runs two real processes
 * against one file, because the lock has to hold between processes, and then checks the result
 * with the same parser that reads the messages file.
 */
#include "door/bbs/page_message.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "testing/temp_dir.h"

namespace kit {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

// The bytes 0x81 and 0x94 are ü and ö in CP437. The fourth value of the time is 1 here while the
// parser sets 0, so the read-back test also shows that operator== leaves it out.
PageMessage Sample() {
  PageMessage m;
  m.when = platform::LocalTime{2027, 1, 4, 1, 13, 5, 22};
  m.node = 2;
  m.caller = "J\x81rgen M\x94ller";
  m.reason = "Frage zum Upload";
  m.lines = {"Hallo Sysop,", "bitte ruf mich an."};
  return m;
}

TEST(PageMessage, TheBlockAsStored) {
  EXPECT_EQ(FormatPageMessage(Sample()),
            "MESSAGE 2027-01-04 13:05:22 node 2 unanswered\r\n"
            "CALLER J\x81rgen M\x94ller\r\n"
            "PAGE Frage zum Upload\r\n"
            "TEXT Hallo Sysop,\r\n"
            "TEXT bitte ruf mich an.\r\n"
            "END\r\n");
}

// Whatever bytes a caller types, the stored block has no control byte and
// reads back as typed.
TEST(PageMessage, AnyBytesReadBackAsTypedAndNeverStoreAControlByte) {
  std::string every;
  // Starts at 1, so the string holds the byte values 1 to 255, ^ among them.
  for (int c = 1; c < 256; ++c) every += static_cast<char>(c);
  // The short cases aim at the escape's edges: ^ alone, ^ before something that is not two hex
  // digits, ^ as the last character, a typed line end, and a text that equals the closing keyword.
  const std::string cases[] = {every, "^", "^^A", "a^", "\r\n", "\x1b[2J\x1b]0;x\x07", "END"};
  for (const std::string& text : cases) {
    PageMessage m = Sample();
    m.aborted = true;
    m.caller = text;
    m.reason = text;
    m.lines = {text, "", text};
    const std::string block = FormatPageMessage(m);
    size_t ends = 0;
    for (size_t i = 0; i < block.size(); ++i) {
      const auto c = static_cast<uint8_t>(block[i]);
      // Only a CR directly followed by LF passes as a line end; a lone CR or LF falls through to
      // the assertion.
      if (c == '\r' && i + 1 < block.size() && block[i + 1] == '\n') {
        ++ends, ++i;
        continue;
      }
      ASSERT_FALSE(c < 32 || c == 127)
          << "byte " << int(c) << " of " << testing::PrintToString(text);
    }
    // MESSAGE, CALLER, PAGE, three TEXT lines and END make 7. A typed CR LF is stored as "^0D^0A"
    // and must not add to the count.
    EXPECT_EQ(ends, 7u);
    const std::vector<PageMessage> back = ParsePageMessages(block);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_TRUE(back[0] == m) << testing::PrintToString(text);
  }
}

TEST(PageMessage, ABlockCutShortOrBrokenIsNoMessage) {
  const std::string one = FormatPageMessage(Sample());
  // The last five bytes are "END" and its CR LF, so every field is there but the block is not
  // closed.
  const std::string cut = one.substr(0, one.size() - 5);
  EXPECT_EQ(ParsePageMessages(cut).size(), 0u);
  // A torn block followed by a whole one: only the whole one counts.
  EXPECT_EQ(ParsePageMessages(cut + one).size(), 1u);
  EXPECT_EQ(ParsePageMessages("MESSAGE yesterday\r\nEND\r\n").size(), 0u);
  // The END before the first head closes nothing, and the TEXT after the last END belongs to no
  // message.
  EXPECT_EQ(ParsePageMessages("noise\nEND\n" + one + "TEXT stray\n").size(), 1u);
  // Where each whole block ends: past its END line, a last one without
  // its line end included.
  std::vector<size_t> ends;
  const std::string noise = "noise\nEND\n";
  ASSERT_EQ(ParsePageMessages(noise + one + cut + one.substr(0, one.size() - 2), &ends).size(), 2u);
  // The cut block adds its length to the second end but no entry of its own. The last block lacks
  // its CR LF, hence the 2 less, and its end is the size of the contents.
  EXPECT_EQ(ends, (std::vector<size_t>{noise.size() + one.size(),
                                       noise.size() + 2 * one.size() + cut.size() - 2}));
}

// What --messages prints: every control byte as its look-alike.
TEST(PageMessage, ShownWithLookAlikesForControlBytes) {
  PageMessage m = Sample();
  m.caller = "Eve\x1b[31m";
  m.lines = {"\x01\x07\x1b]0;owned\x07\x7f\x9b"};
  const std::string shown = ShowPageMessage(m);
  for (char c : shown) ASSERT_FALSE((static_cast<uint8_t>(c) < 32 && c != '\n') || c == 127);
  EXPECT_NE(shown.find("Eve\u2190[31m"), std::string::npos);
  // The bytes 0x01, 0x07, 0x1B, 0x7F and 0x9B in order, each as the character CP437 shows for it.
  EXPECT_NE(shown.find("\u263A\u2022\u2190]0;owned\u2022\u2302\u00A2"), std::string::npos) << shown;
  EXPECT_NE(shown.find("2027-01-04 13:05:22  node 2"), std::string::npos);
}

// Two nodes leaving messages at the same moment: every message whole, none
// lost, none inside another.
TEST(PageMessage, TwoWritersAtOnceLoseNothing) {
  TempDir dir;
  const std::string path = dir.File("MESSAGES.TXT");
  constexpr int kEach = 300;
  pid_t kids[2];
  for (int node = 1; node <= 2; ++node) {
    kids[node - 1] = ::fork();
    ASSERT_GE(kids[node - 1], 0);
    if (kids[node - 1] == 0) {
      PageMessage m = Sample();
      m.node = node;
      for (int i = 0; i < kEach; ++i) {
        // The number tells which message is missing or out of order. The second line grows from
        // 200 to 499 characters, so a block with bytes lost or mixed in does not match its number.
        m.lines = {std::to_string(i), std::string(200 + i, 'x')};
        AppendPageMessage(path, m);
      }
      ::_exit(0);
    }
  }
  for (pid_t kid : kids) {
    int status = 0;
    ASSERT_EQ(::waitpid(kid, &status, 0), kid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<PageMessage> all = ParsePageMessages(ReadFileBytes(path));
  ASSERT_EQ(all.size(), 2u * kEach);
  // The next number expected from each node, index 0 unused. The nodes may interleave freely, but
  // each one's own messages must come in the order 0 to 299.
  int next[3] = {0, 0, 0};
  for (const PageMessage& m : all) {
    ASSERT_EQ(m.lines.size(), 2u);
    const int i = std::stoi(m.lines[0]);
    EXPECT_EQ(i, next[m.node]++) << "node " << m.node;
    EXPECT_EQ(m.lines[1], std::string(200 + i, 'x'));
  }
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0007, 0u);  // callers' words are not the other users' business
}

}  // namespace
}  // namespace kit
