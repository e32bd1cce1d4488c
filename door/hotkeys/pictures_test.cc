/*
 * Writes a PICTURES.CFG into a temporary home directory, loads it with LoadPictureList and
 * compares the entries of state.PictureList. A fresh fixture for each file keeps one case's list
 * out of the next. The last test leaves the file out, catches the exception with which the kit
 * ends the program, and then reads the message off the kit's screen.
 */
#include "door/hotkeys/pictures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "door/kit/test_endpoint.h"
#include "platform/dosfs.h"
#include "testing/temp_dir.h"

namespace door {
namespace {

kit::KitOptions HomeIn(const testing_support::TempDir& dir) {
  kit::KitOptions options;
  options.home = dir.path() + "/";
  return options;
}

// The order of the members matters: the kit takes its home from dir, and state is built on the kit
// and its clock, so each is made before and destroyed after what uses it.
struct PictureFixture {
  testing_support::TempDir dir;
  kit::TestDoor door{HomeIn(dir), /*remote=*/false};
  DoorState state{*door.kit, door.clock};
};

TEST(PictureListTest, LinesBecomePicturesInOrder) {
  struct Case {
    std::string name;
    std::string file;
    std::vector<std::string> expected;  // pictures 1, 2, ...; the rest empty
  } cases[] = {
      {"only comments", ";LOGO.ANS\r\n;\r\n", {}},
      {"empty line is a picture", "A.ANS\r\n\r\nC.ANS\r\n", {"A.ANS", "", "C.ANS"}},
      {"semicolon after a blank is no comment", " ;x\r\n;skip\r\nB.ANS\r\n", {" ;x", "B.ANS"}},
      {"name and remark", "LOGO1.ANS  Firmenlogo\r\n", {"LOGO1.ANS  F"}},
      {"long line", "ABCDEFGHIJKLMNOPQRST\r\n", {"ABCDEFGHIJKL"}},
      {"blanks kept", "  X.ANS \r\n", {"  X.ANS "}},
      {"LF only, no end", "A.ANS\nB.ANS", {"A.ANS", "B.ANS"}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PictureFixture f;
    testing_support::WriteFileBytes(f.dir.File("PICTURES.CFG"), c.file);
    LoadPictureList(f.state);
    for (int k = 1; k <= kPictureCount; ++k) {
      // Pictures count from 1, the vector from 0: with three expected names picture 3 is compared
      // with expected[2], and pictures 4 to 30 must be empty.
      std::string want = k <= static_cast<int>(c.expected.size()) ? c.expected[k - 1] : "";
      EXPECT_EQ(f.state.PictureList[k], want) << "picture " << k;
    }
  }
}

TEST(PictureListTest, KeepsThirtyPicturesAndIgnoresTheRest) {
  PictureFixture f;
  std::string file = ";Bilder\r\n";
  for (int i = 1; i <= 40; ++i) file += "P" + std::to_string(i) + ".ANS\r\n";
  testing_support::WriteFileBytes(f.dir.File("PICTURES.CFG"), file);
  // A nonzero mark beside the list, so that a stray write could show as a changed counter.
  f.state.counters.TotalLines = 7;
  LoadPictureList(f.state);
  EXPECT_EQ(f.state.PictureList[1], "P1.ANS");
  EXPECT_EQ(f.state.PictureList[30], "P30.ANS");
  // LoadPictureList counts up before it stores, so entry 0 stays unused.
  EXPECT_EQ(f.state.PictureList[0], "");
  // Nothing beside the list was written over.
  EXPECT_EQ(f.state.counters.TotalLines, 7);
  EXPECT_EQ(f.state.counters.TotalChars, 0);
  EXPECT_TRUE(f.state.rng == std::mt19937{0});
}

TEST(PictureListTest, FoundWhateverTheCaseOfItsName) {
  PictureFixture f;
  testing_support::WriteFileBytes(f.dir.File("pictures.cfg"), "A.ANS\r\n");
  LoadPictureList(f.state);
  EXPECT_EQ(f.state.PictureList[1], "A.ANS");
}

TEST(PictureListTest, MissingFileIsAFatalReadError) {
  PictureFixture f;
  f.state.PictureList[1] = "OLD.ANS";
  try {
    LoadPictureList(f.state);
    FAIL() << "no end of the program";
  } catch (const platform::ProgramEnd& end) {
    EXPECT_EQ(end.exit_code(), platform::kDosFileNotFound);
  }
  const std::string message = "Fehler beim lesen der Datei PICTURES.CFG aufgetreten !!!";
  std::string row;
  for (size_t x = 1; x <= message.size(); ++x) {
    row += static_cast<char>(f.door.kit->screen().At(static_cast<int>(x), 1).ch);
  }
  EXPECT_EQ(row, message);
}

}  // namespace
}  // namespace door
