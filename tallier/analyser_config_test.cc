/*
 * Checks the column rules of a configuration line and the splitting of a file into such lines. A
 * parameterised test hands one line at a time to ApplyAnalyserConfigLine on a default
 * configuration and compares the result with an expected one that the small helpers build. The
 * later tests write whole files into a temporary directory and go through ReadAnalyserConfig,
 * which adds line endings, repeated keys, a byte order mark and overlong lines.
 */
#include "tallier/analyser_config.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace tallier {
namespace {

// The expectation is a configuration rather than a single value, so a value that lands in the
// wrong compared field fails too. An expected {} means the line leaves the defaults as they were.
struct LineCase {
  const char* line;
  AnalyserConfig expected;
};

class ConfigLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ConfigLineTest, StoresTheValueOfItsColumns) {
  // Puts the input line into each failure message, since the generated cases are otherwise told
  // apart only by their index.
  SCOPED_TRACE(GetParam().line);
  AnalyserConfig config;
  ApplyAnalyserConfigLine(GetParam().line, config);
  const AnalyserConfig& want = GetParam().expected;
  EXPECT_EQ(config.LOGFILE, want.LOGFILE);
  EXPECT_EQ(config.LOESCHE, want.LOESCHE);
  EXPECT_EQ(config.MAKEANSI, want.MAKEANSI);
  EXPECT_EQ(config.ANSIFILE, want.ANSIFILE);
  EXPECT_EQ(config.NAMECOLOR, want.NAMECOLOR);
  EXPECT_EQ(config.CALLCOLOR, want.CALLCOLOR);
}

// T is deduced from the member pointer and from the value, and both must agree. A string literal
// would not match a std::string field, which is why the string helpers below take std::string.
template <typename T>
AnalyserConfig With(T AnalyserConfig::*field, T value) {
  AnalyserConfig config;
  config.*field = std::move(value);
  return config;
}
AnalyserConfig Log(std::string name) { return With(&AnalyserConfig::LOGFILE, std::move(name)); }
AnalyserConfig Ansi(std::string name) { return With(&AnalyserConfig::ANSIFILE, std::move(name)); }
AnalyserConfig Erase() { return With(&AnalyserConfig::LOESCHE, true); }
AnalyserConfig MakeAnsi() { return With(&AnalyserConfig::MAKEANSI, true); }
AnalyserConfig NameColor(int c) { return With(&AnalyserConfig::NAMECOLOR, c); }
AnalyserConfig CallColor(int c) { return With(&AnalyserConfig::CALLCOLOR, c); }

// Columns count from 1. In "LOGFILE     chat.log  " seven letters and five blanks put the "c" in
// column 13, so column 15 starts at "at.log  ". An "=" in column 11 is skipped, but in column 10
// it belongs to the key, which then matches nothing. The ANSIFILE value has 61 characters and
// loses its "X" at the limit of 60. For numbers, a line that ends after "9" gives 9, whereas "1 "
// and "1x" give 0: a second character that is present must be a digit.
INSTANTIATE_TEST_SUITE_P(
    Lines, ConfigLineTest,
    ::testing::Values(
        // The value starts in column 15 whatever columns 11-14 hold.
        LineCase{"LOGFILE   =   C:\\BBS\\CHAT.LOG", Log("C:\\BBS\\CHAT.LOG")},
        LineCase{"LOGFILE   xyz!chat.log", Log("chat.log")},
        // Trailing blanks belong to the name; what starts early is cut.
        LineCase{"LOGFILE     chat.log  ", Log("at.log  ")}, LineCase{"LOGFILE       ", Log("")},
        LineCase{"ANSIFILE      "
                 "123456789012345678901234567890123456789012345678901234567890X",
                 Ansi("123456789012345678901234567890123456789012345678901234567890")},
        // Keys are compared exactly: case and padding count.
        LineCase{"logfile       chat.log", {}}, LineCase{"LOGFILE       chat.log", Log("chat.log")},
        LineCase{"LOGFILE  =    chat.log", {}}, LineCase{";OGFILE       chat.log", {}},
        LineCase{"LOGFILE", {}}, LineCase{"", {}},
        // Yes/no: only column 15.
        LineCase{"LOESCHE       J", Erase()}, LineCase{"LOESCHE       j", Erase()},
        LineCase{"LOESCHE       Yes", Erase()}, LineCase{"LOESCHE       yes", Erase()},
        LineCase{"LOESCHE       N", {}}, LineCase{"LOESCHE        J", {}},
        LineCase{"LOESCHE   ", {}}, LineCase{"MAKEANSI      Ja", MakeAnsi()},
        LineCase{"MAKEANSI      1", {}},
        // Numbers: the two characters of columns 15 and 16.
        LineCase{"NAMECOLOR     14", NameColor(14)}, LineCase{"NAMECOLOR     1 ", NameColor(0)},
        LineCase{"NAMECOLOR     1x", NameColor(0)}, LineCase{"NAMECOLOR     01", NameColor(1)},
        LineCase{"NAMECOLOR      9", NameColor(9)}, LineCase{"NAMECOLOR     9", NameColor(9)},
        LineCase{"NAMECOLOR     123", NameColor(12)}, LineCase{"NAMECOLOR     -3", NameColor(-3)},
        LineCase{"NAMECOLOR     - ", NameColor(0)}, LineCase{"NAMECOLOR       ", NameColor(0)},
        LineCase{"NAMECOLOR ", NameColor(0)}, LineCase{"CALLCOLOR     12", CallColor(12)},
        LineCase{"CALLCOLOR     ab", CallColor(0)}));

TEST(ReadAnalyserConfigTest, MissingFileIsNoConfiguration) {
  testing_support::TempDir dir;
  // A missing file must stay distinct from an empty one: no value at all, not a configuration full
  // of defaults.
  EXPECT_FALSE(ReadAnalyserConfig(dir.File("CHATSTAT.CFG")).has_value());
}

TEST(ReadAnalyserConfigTest, ReadsEveryKeyAndTheLastLineOfAKeyWins) {
  testing_support::TempDir dir;
  // Mixes CRLF with a bare LF and ends without a line break, so the last line must count as well.
  testing_support::WriteFileBytes(dir.File("CHATSTAT.CFG"),
                                  "; tallier\r\n"
                                  "LOGFILE       first.log\r\n"
                                  "LOESCHE       J\r\n"
                                  "MAKEANSI      y\n"
                                  "ANSIFILE      STAT.ANS\r\n"
                                  "NAMECOLOR     14\r\n"
                                  "CALLCOLOR     12\r\n"
                                  "\r\n"
                                  "; LOGFILE     commented.log\r\n"
                                  "LOGFILE       CHAT.LOG\r\n"
                                  "LOESCHE       n");
  std::optional<AnalyserConfig> config = ReadAnalyserConfig(dir.File("CHATSTAT.CFG"));
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->LOGFILE, "CHAT.LOG");
  // The final "n" has to store false over the earlier "J"; setting the flag only on a yes would
  // leave it true.
  EXPECT_FALSE(config->LOESCHE);
  EXPECT_TRUE(config->MAKEANSI);
  EXPECT_EQ(config->ANSIFILE, "STAT.ANS");
  EXPECT_EQ(config->NAMECOLOR, 14);
  EXPECT_EQ(config->CALLCOLOR, 12);
}

// A Windows editor's byte order mark does not hide the first key.
TEST(ReadAnalyserConfigTest, AByteOrderMarkIsNoPartOfTheFirstKey) {
  testing_support::TempDir dir;
  // Left in place, the three mark bytes would push LOGFILE to column 4 and its key would match
  // nothing.
  testing_support::WriteFileBytes(dir.File("CHATSTAT.CFG"),
                                  "\xEF\xBB\xBFLOGFILE       CHAT.LOG\r\nMAKEANSI      J\r\n");
  std::optional<AnalyserConfig> config = ReadAnalyserConfig(dir.File("CHATSTAT.CFG"));
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->LOGFILE, "CHAT.LOG");
  EXPECT_TRUE(config->MAKEANSI);
}

TEST(ReadAnalyserConfigTest, TheRestOfALongLineIsSkippedNotReadAsALine) {
  testing_support::TempDir dir;
  // A key line hidden past column 255 of a long comment is not a line of
  // its own.
  std::string long_comment = ";" + std::string(254, 'x') + "LOGFILE       hidden.log";
  // The ";" and 254 fillers make 255 characters. A reader that cut lines there and went on with
  // the rest would see a well-formed LOGFILE line, with its value exactly in column 15.
  testing_support::WriteFileBytes(dir.File("CHATSTAT.CFG"), long_comment + "\r\n");
  std::optional<AnalyserConfig> config = ReadAnalyserConfig(dir.File("CHATSTAT.CFG"));
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ(config->LOGFILE, "");
}

}  // namespace
}  // namespace tallier
