/*
 * Tests the search for header lines in a log that arrives in pieces. Scanned feeds a log through
 * Room, Scan and Finish, while ByLines splits the same bytes into lines and asks HeaderName about
 * each. Hand-made logs first fix the right names for both ways, and random logs then look for any
 * difference between them. Where a read ends must never change the names found, so the cuts are
 * varied throughout.
 */
#include "tallier/header_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/dosfs.h"

namespace tallier {
namespace {

using Names = std::vector<std::string>;

const std::string kPrefix = "\xB3 User  : ";

// The names the scan finds when the log arrives in reads that end at `cuts`
// (and wherever the scan's room, `chunk` bytes, is full).
Names Scanned(std::string_view log, const std::vector<size_t>& cuts = {}, size_t chunk = 1 << 16) {
  Names names;
  // The view is valid only during the call, so the name is copied into a string.
  HeaderScan scan([&names](std::string_view name) { names.emplace_back(name); }, chunk);
  size_t at = 0;
  // `to` is a position in the log and not a length, so a cut at or before `at` feeds nothing.
  auto feed = [&](size_t to) {
    while (at < to) {
      size_t room;
      char* p = scan.Room(room);
      // Room may offer less than is wanted, hence the loop. With a chunk of 1 the buffer has 1 +
      // 51 = 52 bytes: the first call offers all 52, and once they are filled each later call
      // offers one.
      size_t n = std::min(room, to - at);
      std::memcpy(p, log.data() + at, n);
      scan.Scan(n);
      at += n;
    }
  };
  for (size_t cut : cuts) feed(cut);
  feed(log.size());
  // Scan leaves the last 50 bytes undecided, as a header there could still go on. Without Finish,
  // a name at the end of the log would be missing.
  scan.Finish();
  return names;
}

// The same log read line by line, as a DOS text reader would, going on
// after every Ctrl-Z: what the scan must agree with.
Names ByLines(std::string_view log) {
  Names names;
  while (!log.empty()) {
    size_t eof = log.find('\x1A');
    std::string_view text = log.substr(0, eof);
    // What follows the Ctrl-Z becomes a new text, so its first byte starts a line. When there is
    // no Ctrl-Z, the whole rest is read and the loop ends.
    log = eof == std::string_view::npos ? std::string_view() : log.substr(eof + 1);
    std::string line;
    std::string_view name;
    while (platform::NextLine(text, line, 255)) {
      if (HeaderName(line, name)) names.emplace_back(name);
    }
  }
  return names;
}

TEST(HeaderScanTest, FindsHeadersAtEveryKindOfLineStartAndNowhereElse) {
  const std::string n40(40, 'n');
  const std::string long_line = "U: " + std::string(297, 'x');  // 300 characters
  // The expected names are written out by hand. In the case with 252 x, "U: " makes 255
  // characters, so the prefix begins exactly where the long line is cut and must not count. An
  // empty name is still a header and is reported as such.
  struct Case {
    const char* what;
    std::string log;
    Names names;
  } cases[] = {
      {"empty log", "", {}},
      {"at the very start", kPrefix + "Anna\r\nS: hallo\r\n", {"Anna"}},
      {"the whole log", kPrefix + "Anna", {"Anna"}},
      {"a CR ending the log ends the line", kPrefix + "Anna\r", {"Anna"}},
      {"the log ends inside the prefix", "S: x\r\n" + kPrefix.substr(0, 9), {}},
      {"LF-only ends",
       kPrefix + "Carl\n" + kPrefix + "Dora\nU: x\n" + kPrefix + "Emil\n",
       {"Carl", "Dora", "Emil"}},
      {"after a 300-character line", long_line + "\r\n" + kPrefix + "Bert\r\n", {"Bert"}},
      {"the rest of a long line is no line",
       "U: " + std::string(252, 'x') + kPrefix + "Nobody\r\n" + long_line + kPrefix + "Nemo\r\n",
       {}},
      {"after a Ctrl-Z", "U: oops\x1A" + kPrefix + "Zora\r\n", {"Zora"}},
      {"after a Ctrl-Z in the rest of a long line",
       long_line + "\x1A" + kPrefix + "Zeno\r\n",
       {"Zeno"}},
      {"a Ctrl-Z ends the name", kPrefix + "Bo\r\x1A rest\r\n", {"Bo"}},
      {"a Ctrl-Z inside the prefix", "\xB3 User\x1A  : Anna\r\n", {}},
      {"inside a chat line", "U: " + kPrefix + "Anna\r\nS:" + kPrefix + "Anna\r\n", {}},
      {"a lone CR is no line end", "U: x\r" + kPrefix + "Anna\r\n", {}},
      {"the box character alone", "\xB3\r\n\xB3\xB3 User  : x\r\n\xB3", {}},
      {"a candidate inside the name", kPrefix + kPrefix + "Fay\r\n", {kPrefix + "Fay"}},
      {"empty name", kPrefix + "\r\n" + kPrefix + "\n" + kPrefix, {"", "", ""}},
      {"no blank after the colon", "\xB3 User  :\r\n", {}},
      {"blanks and case kept", kPrefix + " anna ALT  \r\n", {" anna ALT  "}},
      {"40 characters", kPrefix + n40 + "\r\n", {n40}},
      {"41 characters", kPrefix + n40 + "y\r\n", {n40}},
      {"39 and a CR LF", kPrefix + n40.substr(1) + "\r\n", {n40.substr(1)}},
      {"a CR inside is part of the name",
       kPrefix + "a\rb" + n40 + "\r\n",
       {"a\rb" + n40.substr(0, 37)}},
      {"a CR as the 40th character", kPrefix + n40.substr(1) + "\rx\r\n", {n40.substr(1) + "\r"}},
      {"a CR after 40 characters", kPrefix + n40 + "\r\r\n", {n40}},
      {"a 40-character name ends the log", "S: x\n" + kPrefix + n40, {n40}},
      {"a 40-character name and a CR end the log", "S: x\n" + kPrefix + n40 + "\r", {n40}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The line reader is checked first because the random test below has no other measure of what
    // is right.
    ASSERT_EQ(ByLines(c.log), c.names);  // the rule itself, as lines
    EXPECT_EQ(Scanned(c.log), c.names);
    // Split into two reads anywhere, above all inside the prefix and name.
    for (size_t cut = 0; cut <= c.log.size(); ++cut) {
      ASSERT_EQ(Scanned(c.log, {cut}), c.names) << "split at " << cut;
    }
    EXPECT_EQ(Scanned(c.log, {}, 1), c.names) << "one byte per read";
  }
}

TEST(HeaderScanTest, AHeaderSplitAtEveryOffsetAfterAFullBuffer) {
  // The split falls at every offset of a header whose line starts in a
  // buffer that was moved on many times already.
  std::string chat;
  // The 50 lengths from 0 to 60 are all different, so line ends fall at many different places in
  // the buffer.
  for (int i = 0; i < 50; ++i) chat += "S: " + std::string(i * 7 % 61, 's') + "\r\n";
  const std::string header = kPrefix + "Anrufer Nummer 7\r\n";
  const std::string log = chat + header + chat + header;
  // The first cut comes just before the LF that ends the chat, so the byte that proves a line
  // start arrives in another read than the header.
  for (size_t cut = chat.size() - 1; cut <= chat.size() + header.size(); ++cut) {
    for (size_t chunk : {size_t{1}, size_t{17}, size_t{64}, size_t{4096}}) {
      ASSERT_EQ(Scanned(log, {cut}, chunk), (Names{"Anrufer Nummer 7", "Anrufer Nummer 7"}))
          << "split at " << cut << ", chunk " << chunk;
    }
  }
}

TEST(HeaderScanTest, AgreesWithReadingLineByLineOnRandomLogs) {
  // Logs made of the pieces the rules are about, cut into random reads.
  const std::string pieces[] = {kPrefix,
                                kPrefix,
                                "\r\n",
                                "\n",
                                "\r",
                                "\x1A",
                                "\xB3",
                                "\xB3 User",
                                "ab",
                                std::string(39, 'n'),
                                std::string(250, 'y'),
                                std::string(300, 'z')};
  // The fixed seed gives the same logs in every run, so a round that fails can be repeated.
  std::mt19937 rng(15);
  for (int round = 0; round < 3000; ++round) {
    std::string log;
    int count = static_cast<int>(rng() % 40);
    for (int i = 0; i < count; ++i) log += pieces[rng() % std::size(pieces)];
    std::vector<size_t> cuts;
    // The first cut is 0 and feeds nothing; the following ones are 1 to 80 bytes apart.
    for (size_t at = 0; at < log.size(); at += 1 + rng() % 80) cuts.push_back(at);
    // Chunks of 1 to 200 give buffers of 52 to 251 bytes, so a piece of 300 characters never fits
    // into one as a whole.
    size_t chunk = 1 + rng() % 200;
    ASSERT_EQ(Scanned(log, cuts, chunk), ByLines(log)) << "round " << round;
  }
}

}  // namespace
}  // namespace tallier
