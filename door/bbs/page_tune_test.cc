/*
 * Tests the tune parser at its two levels, single lines and a whole pass, and then the search for
 * the tune file. The line cases are a table run through one parameterised test; the search runs on
 * real temporary directories, because it depends on which files open.
 */
#include "door/bbs/page_tune.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/temp_dir.h"

namespace kit {
namespace {

using T = TuneStep;

struct LineCase {
  const char* line;
  TuneStep step;
};

class TuneLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(TuneLines, Parse) { EXPECT_EQ(ParseTuneLine(GetParam().line), GetParam().step); }

// "TONE x4 20" shows that a bad first number does not stop the second from being read, and "WAIT
// 30 99" that a pause leaves its second number alone. 99999999999 does not fit an int and gives 0,
// not the highest frequency. "wait" and "TONE" alone lack the space the keyword needs.
INSTANTIATE_TEST_SUITE_P(
    Lines, TuneLines,
    ::testing::Values(LineCase{"TONE 440 50", {T::kTone, 440, 50}},
                      LineCase{"  \ttone   880  25\t ", {T::kTone, 880, 25}},
                      LineCase{"Tone 440 10 ; a comment", {T::kTone, 440, 10}},
                      LineCase{"TONE 440 10;comment", {T::kTone, 440, 10}},
                      LineCase{"TONE 440", {T::kTone, 440, 0}},
                      LineCase{"TONE x4 20", {T::kTone, 0, 20}},
                      LineCase{"TONE 440 -5", {T::kTone, 440, 0}},
                      LineCase{"TONE 99999999999 5", {T::kTone, 0, 5}},
                      LineCase{"WAIT 30 99", {T::kWait, 0, 30}}, LineCase{"wait", {T::kSkip, 0, 0}},
                      LineCase{"TONE", {T::kSkip, 0, 0}}, LineCase{"TONES 1 2", {T::kSkip, 0, 0}},
                      LineCase{"; TONE 1 2", {T::kSkip, 0, 0}}, LineCase{"", {T::kSkip, 0, 0}}));

TEST(TunePass, ASkippedLastLineAndATimelessPassPauseFor25Hundredths) {
  // The noise in the middle adds no pause, and the CR LF at the end does not count as a further,
  // empty line.
  EXPECT_EQ(TunePass("TONE 440 10\r\nnoise\r\nWAIT 5\r\n"),
            (std::vector<T>{{T::kTone, 440, 10}, {T::kWait, 0, 5}}));
  EXPECT_EQ(TunePass("TONE 440 10\r\n; end\r\n"),
            (std::vector<T>{{T::kTone, 440, 10}, {T::kWait, 0, 25}}));
  EXPECT_EQ(TunePass(""), (std::vector<T>{{T::kWait, 0, 25}}));
  // The last line is a valid tone here; the pause comes from the total time of 0.
  EXPECT_EQ(TunePass("TONE 440 0\r\n"), (std::vector<T>{{T::kTone, 440, 0}, {T::kWait, 0, 25}}));
}

TEST(TunePass, AByteOrderMarkIsNoPartOfTheFirstLine) {
  // If the mark stayed, the first line would not start with TONE and would be skipped, leaving
  // only the WAIT.
  EXPECT_EQ(TunePass("\xEF\xBB\xBFTONE 440 10\r\nWAIT 5\r\n"),
            (std::vector<T>{{T::kTone, 440, 10}, {T::kWait, 0, 5}}));
}

TEST(FindTuneFile, LooksInTheStartSystemAndProgramDirectoriesThenPageRa) {
  // The files are created in the reverse of the search order: PAGE.RA first, then the program,
  // system and start directories. Each new file must therefore win over those already there, so
  // the order of the steps matters.
  testing_support::TempDir start, sys, prog;
  const std::string s = start.path() + "/", y = sys.path() + "/", p = prog.path() + "/";
  EXPECT_EQ(FindTuneFile("SONG.TUN", s, y, p), "");
  // Stored in lower case but looked up as PAGE.RA, so this also checks that case does not matter.
  testing_support::WriteFileBytes(sys.File("page.ra"), "TONE 1 1\r\n");
  EXPECT_EQ(FindTuneFile("SONG.TUN", s, y, p), sys.File("page.ra"));
  EXPECT_EQ(FindTuneFile("   ", s, y, p), sys.File("page.ra"));
  testing_support::WriteFileBytes(prog.File("song.tun"), "x");
  EXPECT_EQ(FindTuneFile(" SONG.TUN ", s, y, p), prog.File("song.tun"));
  testing_support::WriteFileBytes(sys.File("SONG.TUN"), "x");
  EXPECT_EQ(FindTuneFile("SONG.TUN", s, y, p), sys.File("SONG.TUN"));
  testing_support::WriteFileBytes(start.File("SONG.TUN"), "x");
  EXPECT_EQ(FindTuneFile("SONG.TUN", s, y, p), start.File("SONG.TUN"));
  // An absolute name is taken as it stands.
  testing_support::WriteFileBytes(prog.File("ABS.TUN"), "x");
  EXPECT_EQ(FindTuneFile(prog.File("ABS.TUN"), s, y, p), prog.File("ABS.TUN"));
  // A directory is no tune, as when the song's name is empty and only the
  // sound directory is left: the lookup goes on to PAGE.RA.
  std::filesystem::create_directory(start.File("SOUND"));
  // SOUND exists in the start directory but is no regular file. It is tried as a relative and then
  // as an absolute name, and both must pass on to PAGE.RA.
  EXPECT_EQ(FindTuneFile("SOUND\\", s, y, p), sys.File("page.ra"));
  EXPECT_EQ(FindTuneFile(start.File("SOUND") + "/", s, y, p), sys.File("page.ra"));
}

}  // namespace
}  // namespace kit
