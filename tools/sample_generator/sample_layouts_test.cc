/*
 * Checks the sample templates at three levels: the committed files against the generator's output,
 * the geometry and colours of each record, and a door session run on a copy of the examples. The
 * first test ties the files on disk to the code; the second takes records from the generator but
 * pictures from disk, so it relies on that match. The last works in a temporary copy, which takes
 * the log and statistics files the chat writes.
 */
#include "tools/sample_generator/sample_layouts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "door/app/main_sequence.h"
#include "door/core/config.h"
#include "door/hotkeys/pictures.h"
#include "door/testing/door_home.h"
#include "platform/ansi.h"
#include "platform/screen.h"
#include "testing/temp_dir.h"

namespace examples {
namespace {

const std::string kExamples = std::string(KONVERSO_SOURCE_DIR) + "/examples/";

std::string Committed(const std::string& name) {
  return testing_support::ReadFileBytes(kExamples + name);
}

TEST(SampleTemplates, CommittedFilesAreWhatTheGeneratorWrites) {
  const std::string file = common::EncodeTemplateRecords(SampleTemplates());
  EXPECT_EQ(file.size(), 50 * common::kTemplateRecordSize);
  // EXPECT_TRUE around the comparison keeps a mismatch from printing the binary records.
  EXPECT_TRUE(Committed("templates/TEMPLATE.CTL") == file)
      << "run make_templates examples/templates";
  for (int d = 1; d <= kDesigns; ++d) {
    EXPECT_TRUE(Committed("templates/" + BackgroundName(d)) == BackgroundAnsi(d))
        << BackgroundName(d);
  }
}

// Both edges are inclusive. Members run x pair, then y pair, and the brace initialisers below
// depend on that order.
struct Box {
  int x1, x2, y1, y2;
  bool Contains(int x, int y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
  // Sharing a single cell counts. Template 1 has rows 3 to 11 and 14 to 23: 14 <= 11 fails, so its
  // windows are apart.
  bool Overlaps(const Box& o) const { return x1 <= o.x2 && o.x1 <= x2 && y1 <= o.y2 && o.y1 <= y2; }
};

// Every template is usable as it stands: windows on the screen and apart,
// names outside them, readable colours, and a picture that leaves the
// windows blank in the text background.
TEST(SampleTemplates, WindowsNamesColoursAndPicturesFit) {
  int with_picture = 0;
  for (const common::TemplateRecord& r : SampleTemplates()) {
    SCOPED_TRACE(::testing::Message() << "template " << r.Number);
    const Box sysop{r.SysopMinX, r.SysopMaxX, r.SysopMinY, r.SysopMaxY};
    const Box user{r.UserMinX, r.UserMaxX, r.UserMinY, r.UserMaxY};
    for (const Box& b : {sysop, user}) {
      // The frame is drawn one cell outside the window, so 2 to 78 keeps it within columns 1 to
      // 79.
      EXPECT_TRUE(b.x1 >= 2 && b.x1 < b.x2 && b.x2 <= 78);
      EXPECT_TRUE(b.y1 >= 2 && b.y1 <= b.y2 && b.y2 <= 23);
    }
    EXPECT_FALSE(sysop.Overlaps(user));
    // In range, so the door keeps them, and outside both windows.
    for (auto [x, y] : {std::pair{r.SysopNameX, r.SysopNameY}, {r.UserNameX, r.UserNameY}}) {
      EXPECT_TRUE(x >= 2 && x <= 50 && y >= 2 && y <= 23);
      EXPECT_FALSE(sysop.Contains(x, y) || user.Contains(x, y));
    }
    EXPECT_TRUE(r.Background >= 0 && r.Background <= 7);
    for (int16_t c : {r.ColorUpper, r.ColorLower, r.ColorDigits, r.ColorOther}) {
      EXPECT_TRUE(c >= 1 && c <= 15);
      EXPECT_NE(c, r.Background);
    }
    // Templates 46 to 50 name no picture, so only the checks above apply to them.
    if (r.AnsiFile.empty()) continue;
    ++with_picture;
    platform::Screen screen;
    platform::ApplyAnsi(screen, Committed("templates/" + r.AnsiFile));
    for (const Box& b : {sysop, user}) {
      for (int y = b.y1; y <= b.y2; ++y) {
        for (int x = b.x1; x <= b.x2; ++x) {
          const platform::Cell& cell = screen.At(x, y);
          ASSERT_EQ(cell.ch, ' ') << x << "," << y;
          // The high four bits hold the background: grey on blue, 0x17, gives 1 as in design 5.
          ASSERT_EQ(cell.attr >> 4, r.Background) << x << "," << y;
        }
      }
    }
    // The kit's status line below stays free.
    for (int x = 1; x <= platform::kScreenCols; ++x) ASSERT_EQ(screen.At(x, 25).ch, ' ');
  }
  EXPECT_GT(with_picture, 0);
  EXPECT_LT(with_picture, 50);
}

// The door on a copy of the samples, started where they are, as the demo
// does: every file the configuration names is there and a chat runs.
TEST(SampleConfiguration, TheDoorRunsOnIt) {
  testing_support::TempDir dir;
  std::filesystem::copy(kExamples, dir.path(), std::filesystem::copy_options::recursive);
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The working directory belongs to the whole process; it is put back before the first ASSERT
  // that could leave this test early.
  std::filesystem::current_path(dir.path());

  kit::KitOptions options;
  options.home = dir.path();
  {
    kit::TestDoor door(options);
    door::DoorState state(*door.kit, door.clock);
    door::ReadMainConfig(state);
    door::LoadPictureList(state);
    const door::DoorConfig& c = state.config;
    std::vector<std::string> named = {c.HELPANSI, c.TEMPLPFAD + "PAGE.ANS",
                                      c.TEMPLPFAD + "EDITOR.ANS", c.SOUNDPFAD + c.PAGESONG};
    for (int k = 1; k <= door::kPictureCount; ++k) {
      if (!state.PictureList[k].empty()) named.push_back(c.ANSIPFAD + state.PictureList[k]);
    }
    // Four names are fixed above, so this asks for at least two filled picture slots.
    EXPECT_GE(named.size(), 6u);
    for (const std::string& name : named) {
      EXPECT_TRUE(std::filesystem::is_regular_file(door::DoorFilePath("", name))) << name;
    }
  }

  kit::TestDoor door(options);
  // The keys are queued first because RunDoor returns only when the session is over; the Esc ends
  // it.
  door.script->LocalKeys("hallo\r").Local("\x1B");
  EXPECT_EQ(door::RunDoor(*door.kit, {"D"}, 1), 0);
  std::filesystem::current_path(cwd);

  const platform::Screen& screen = door.kit->screen();
  // The sysop window starts at column 2, row 3, so the frame's corner is at 1, 2.
  EXPECT_EQ(screen.At(1, 2).ch, 0xC9);  // template 1's frame
  EXPECT_EQ(screen.At(23, 1).ch, 'K');  // the title behind 22 blanks
  EXPECT_EQ(screen.At(4, 2).ch, 'S');   // the sysop's name
  const std::vector<std::string> log =
      testing_support::SplitCrLf(testing_support::ReadFileBytes(dir.File("CHAT.LOG")));
  // Stops here on a wrong count, since the next line reads index 6.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[6], "S: hallo");
  EXPECT_EQ(testing_support::ReadFileBytes(dir.File("CHAT.STA")), "1\r\n5\r\n1\r\n");
}

}  // namespace
}  // namespace examples
