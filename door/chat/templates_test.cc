/*
 * Checks the template loader by writing encoded records into a temporary door home, loading them
 * and comparing the table entries. The cases cover placement by number, defaults for name
 * positions, repeated and stray numbers, the file name's length, partial and large files, the
 * directory prefix and files that cannot be opened. Sample records start their sysop window at
 * column 2, so several tests read a 2 there as "placed" and a 0 as "never touched".
 */
#include "door/chat/templates.h"

#include <gtest/gtest.h>

#include "door/testing/door_home.h"
#include "platform/program_end.h"

namespace door {
namespace {

using common::TemplateRecord;
using testing_support::DoorHome;
using testing_support::DoorUnderTest;
using testing_support::SampleRecord;

struct TemplatesTest : ::testing::Test {
  // The loader joins directory and file name without adding a separator, so the path needs its
  // closing slash here.
  TemplatesTest() : t(home) { t.state.config.TEMPLPFAD = home.dir() + "/"; }
  // Each call replaces the file but keeps the same door state, so entries from an earlier load
  // remain unless the new file names them.
  void Load(const std::string& bytes) {
    home.Write("TEMPLATE.CTL", bytes);
    LoadTemplates(t.state);
  }
  const TemplateEntry& entry(int n) { return t.state.TemplateTable[n]; }
  // Must stay declared before t: members are built in declaration order, and t is constructed from
  // home.
  DoorHome home;
  DoorUnderTest t;
};

TEST_F(TemplatesTest, SingleRecordFillsOnlyItsEntry) {
  TemplateRecord r = SampleRecord(7);
  r.Background = 1;
  r.ColorUpper = 12, r.ColorLower = 13, r.ColorDigits = 14, r.ColorOther = 9;
  r.AnsiFile = "CHAT7.ANS";
  Load(common::EncodeTemplateRecords({r}));

  // The count is the table's fixed size, even though the file held a single record.
  EXPECT_EQ(t.state.TemplateCount, 250);
  const TemplateEntry& e = entry(7);
  EXPECT_EQ(std::vector<int>({e.SysopMinX, e.SysopMaxX, e.SysopMinY, e.SysopMaxY, e.UserMinX,
                              e.UserMaxX, e.UserMinY, e.UserMaxY, e.Background}),
            std::vector<int>({2, 78, 3, 11, 2, 78, 14, 23, 1}));
  EXPECT_EQ(std::vector<int>({e.SysopNameX, e.SysopNameY, e.UserNameX, e.UserNameY}),
            std::vector<int>({4, 2, 4, 13}));
  EXPECT_EQ(e.AnsiFile, "CHAT7.ANS");
  // Same order as the record's colours: upper case, lower case, digits, other.
  const ColorSet colors = {12, 13, 14, 9};
  EXPECT_EQ(e.SysopColors, colors);
  EXPECT_EQ(e.UserColors, colors);

  // Both neighbours of entry 7 and both ends of the table, where an index off by one would show.
  for (int n : {1, 6, 8, 250}) {
    SCOPED_TRACE(n);
    const TemplateEntry& other = entry(n);
    // The fields are joined with OR, so the result is 0 only when each of them is 0.
    EXPECT_EQ(other.SysopMinX | other.UserMaxY | other.Background | other.SysopNameX |
                  other.UserNameY | ColorOf(other.SysopColors, CharClass::Upper) |
                  ColorOf(other.UserColors, CharClass::Other),
              0);
    EXPECT_EQ(other.AnsiFile, "");
  }
}

TEST_F(TemplatesTest, NamePositionsOutsideTheirRangeGetDefaults) {
  // Member pointers let one loop cover all four name fields: field is the value put into the
  // record, placed the one read back from the table.
  struct Case {
    int16_t TemplateRecord::*field;
    int16_t TemplateEntry::*placed;
    int16_t stored, expected;
  };
  // The limits and the values just past them. The fallback depends on the side: a stored column of
  // 51 becomes 2 for the sysop but 30 for the user, and a row of 24 becomes 2 or 13.
  const Case cases[] = {
      {&TemplateRecord::SysopNameX, &TemplateEntry::SysopNameX, 50, 50},
      {&TemplateRecord::SysopNameX, &TemplateEntry::SysopNameX, 2, 2},
      {&TemplateRecord::SysopNameX, &TemplateEntry::SysopNameX, 51, 2},
      {&TemplateRecord::SysopNameX, &TemplateEntry::SysopNameX, 1, 2},
      {&TemplateRecord::SysopNameX, &TemplateEntry::SysopNameX, 0, 2},
      {&TemplateRecord::SysopNameX, &TemplateEntry::SysopNameX, -4, 2},
      {&TemplateRecord::SysopNameY, &TemplateEntry::SysopNameY, 23, 23},
      {&TemplateRecord::SysopNameY, &TemplateEntry::SysopNameY, 24, 2},
      {&TemplateRecord::SysopNameY, &TemplateEntry::SysopNameY, 1, 2},
      {&TemplateRecord::UserNameX, &TemplateEntry::UserNameX, 50, 50},
      {&TemplateRecord::UserNameX, &TemplateEntry::UserNameX, 1, 30},
      {&TemplateRecord::UserNameX, &TemplateEntry::UserNameX, 51, 30},
      {&TemplateRecord::UserNameY, &TemplateEntry::UserNameY, 23, 23},
      {&TemplateRecord::UserNameY, &TemplateEntry::UserNameY, 2, 2},
      {&TemplateRecord::UserNameY, &TemplateEntry::UserNameY, 24, 13},
      {&TemplateRecord::UserNameY, &TemplateEntry::UserNameY, -1, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "stored " << c.stored);
    TemplateRecord r = SampleRecord(3);
    // The dot binds tighter than the member pointer operator, so this reads as r.*(c.field).
    r.*c.field = c.stored;
    Load(common::EncodeTemplateRecords({r}));
    EXPECT_EQ(entry(3).*c.placed, c.expected);
  }
}

TEST_F(TemplatesTest, LaterRecordWinsAndStrayNumbersAreSkipped) {
  TemplateRecord first = SampleRecord(3), second = SampleRecord(3);
  first.SysopMinX = 5, first.ColorUpper = 1;
  second.SysopMinX = 9, second.ColorUpper = 2;
  TemplateRecord low = SampleRecord(0), high = SampleRecord(251), negative = SampleRecord(-1);
  TemplateRecord last = SampleRecord(250);
  last.UserMinY = 17;
  // The stray records sit between valid ones, which also shows that skipping one does not stop the
  // loop or shift the records after it.
  Load(common::EncodeTemplateRecords({first, low, second, high, negative, last}));
  EXPECT_EQ(entry(3).SysopMinX, 9);
  // Colours take a separate route through the placer, so the later record has to win there as
  // well, and on both sides.
  EXPECT_EQ(ColorOf(entry(3).SysopColors, CharClass::Upper), 2);
  EXPECT_EQ(ColorOf(entry(3).UserColors, CharClass::Upper), 2);
  EXPECT_EQ(entry(250).UserMinY, 17);
  // Slot 0 exists in the table, so a record numbered 0 that got past the check would leave a 2
  // here.
  EXPECT_EQ(entry(0).SysopMinX, 0);
}

TEST_F(TemplatesTest, AnsiFileIsCutToTwelve) {
  TemplateRecord whole = SampleRecord(1), stored_long = SampleRecord(2);
  whole.AnsiFile = "ABCDEFGH.ANS";
  // The second record is altered in its encoded bytes, since the test needs a length byte that
  // disagrees with the text. Within a record, offset 36 holds the length and 37 to 48 the twelve
  // characters.
  std::string bytes = common::EncodeTemplateRecords({whole, stored_long});
  // A length byte above 12 in the file: the 12 character bytes are all.
  bytes[common::kTemplateRecordSize + 36] = static_cast<char>(200);
  for (int i = 0; i < 12; ++i) bytes[common::kTemplateRecordSize + 37 + i] = 'x';
  Load(bytes);
  EXPECT_EQ(entry(1).AnsiFile, "ABCDEFGH.ANS");
  EXPECT_EQ(entry(2).AnsiFile, std::string(12, 'x'));
}

TEST_F(TemplatesTest, TrailingFragmentIsIgnored) {
  std::string bytes = common::EncodeTemplateRecords({SampleRecord(1), SampleRecord(2)});
  // Part of a third record, numbered 5.
  bytes += common::EncodeTemplateRecords({SampleRecord(5)}).substr(0, 20);
  Load(bytes);
  EXPECT_EQ(entry(2).SysopMinX, 2);
  // The two whole records are placed, while the 20 leftover bytes never reach the decoder.
  EXPECT_EQ(entry(5).SysopMinX, 0);
}

// More records than one read takes: every record is placed whole.
TEST_F(TemplatesTest, LargeFileIsPlacedRecordByRecord) {
  std::vector<TemplateRecord> records;
  // Numbers run from 1 to 250 four times over, and each record carries its own index as SysopMaxY,
  // so the entry tells which record was placed last.
  for (int i = 0; i < 1000; ++i) {
    TemplateRecord r = SampleRecord(static_cast<int16_t>(i % 250 + 1));
    r.SysopMaxY = static_cast<int16_t>(i);
    records.push_back(r);
  }
  Load(common::EncodeTemplateRecords(records));
  for (int n = 1; n <= 250; ++n) {
    // The fourth round wins: entry 1 holds the record with index 750, entry 250 the one with 999.
    ASSERT_EQ(entry(n).SysopMaxY, 750 + n - 1) << n;
    ASSERT_EQ(entry(n).SysopNameX, 4) << n;
  }
}

TEST_F(TemplatesTest, TemplateDirectoryIsAPrefix) {
  ::mkdir(home.Path("chat").c_str(), 0755);
  home.Write("chat/TEMPLATE.CTL", common::EncodeTemplateRecords({SampleRecord(4)}));
  // The folder was created as "chat" with a forward slash; the configured path uses backslashes
  // and capitals, so the lookup has to accept both differences.
  t.state.config.TEMPLPFAD = home.dir() + "\\CHAT\\";
  LoadTemplates(t.state);
  EXPECT_EQ(entry(4).SysopMinX, 2);

  // Without its closing separator the name runs on: ".../CHATtemplate.ctl".
  home.Write("CHATtemplate.ctl", common::EncodeTemplateRecords({SampleRecord(8)}));
  t.state.config.TEMPLPFAD = home.dir() + "/CHAT";
  LoadTemplates(t.state);
  EXPECT_EQ(entry(8).SysopMinX, 2);
}

TEST_F(TemplatesTest, FileThatCannotBeOpenedIsAFatalReadError) {
  t.door.kit->DoorOpen();
  // Two ways to fail: a directory that does not exist, and one where the file's name belongs to a
  // folder.
  for (const std::string& dir : {home.dir() + "/missing/", home.dir() + "/dir/"}) {
    SCOPED_TRACE(dir);
    ::mkdir(home.Path("dir").c_str(), 0755);
    ::mkdir(home.Path("dir/template.ctl").c_str(), 0755);  // a folder, not a file
    t.state.config.TEMPLPFAD = dir;
    // The program's end arrives as an exception, so the test can go on to look at the log.
    EXPECT_THROW(LoadTemplates(t.state), platform::ProgramEnd);
    // The log's last line is a closing rule in CP437 line characters; the message itself stands
    // one line above it.
    EXPECT_EQ(home.SystemLog().back(), "\xC8\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xFE");
    EXPECT_EQ(home.SystemLog().end()[-2], "\xB3 KONVERSO: Lesefehler bei Datei TEMPLATE.CTL !!!");
  }
}

}  // namespace
}  // namespace door
