// layouter in a real terminal: build/layouter under tmux in a temporary
// directory, driven by key presses, TEMPLATE.CTL checked on disk and then
// loaded by the door's own template reader.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/template_record.h"
#include "door/chat/templates.h"
#include "door/core/door_state.h"
#include "door/kit/test_endpoint.h"
#include "layouter/editor_test_rig.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using common::TemplateRecord;
using layouter::MakeRecord;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::TmuxSession;
using testing_support::WriteFileBytes;

const std::string kLayouter = std::string(KONVERSO_BINARY_DIR) + "/layouter";
// The texts waited for below hold umlauts as UTF-8 bytes, so the session runs in a UTF-8 locale.
const std::vector<std::string> kUtf8 = {"LC_ALL=C.UTF-8"};

// The row of field k as the terminal shows it: its label from column 2 and
// its value from column 20.
std::string FieldRow(const std::string& label, const std::string& value) {
  // `label` must come padded to 15 characters: one blank, 15 of label and three blanks put the
  // value in column 20.
  return " " + label + "   " + value;
}

// Each test gets a new fixture object and so a TEMPLATE.CTL directory of its own.
class LayouterE2E : public ::testing::Test {
 protected:
  // Waits until row `row` (1-based) of the pane starts with `prefix`.
  bool WaitRow(TmuxSession& tmux, int row, const std::string& prefix) {
    // Looks at least once, then every 50 ms for up to 10 seconds, since the editor redraws some
    // time after a key.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
      std::vector<std::string> rows = tmux.Capture();
      // The size check comes first because a capture may have fewer rows. Only the start is
      // compared, so an expected value of "3" would also match a row showing "33".
      if (static_cast<int>(rows.size()) >= row && rows[row - 1].rfind(prefix, 0) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    // Marks the test as failed without stopping it; the caller's ASSERT_TRUE on the result does
    // that.
    ADD_FAILURE() << "row " << row << " never began with \"" << prefix << "\"";
    return false;
  }
  void Keys(TmuxSession& tmux, const std::string& key, int times = 1) {
    for (int i = 0; i < times; ++i) tmux.SendKey(key);
  }

  TempDir dir_;
};

TEST_F(LayouterE2E, EditsTwoTemplatesSavesAndTheDoorLoadsThem) {
  // The second argument is SysopMinX and the other numbers count up from it. For template 2 it is
  // 20, which gives Background 28 and UserColors 29 to 32, as checked below.
  std::vector<TemplateRecord> fixture = {MakeRecord(1, 2, "ALT.ANS"), MakeRecord(2, 20, "ZWEI.ANS"),
                                         MakeRecord(3, 40, "DREI.ANS")};
  std::string bytes;
  for (const auto& r : fixture) bytes += common::EncodeTemplateRecord(r);
  WriteFileBytes(dir_.File("TEMPLATE.CTL"), bytes);

  TmuxSession tmux(kLayouter, dir_.path(), 80, 26, kUtf8);
  ASSERT_TRUE(tmux.WaitFor("LAYOUTER V.1.0 für KONVERSO ab Version 1.9 Beta Test"));
  ASSERT_TRUE(WaitRow(tmux, 3, FieldRow("  SYSoP MiN.X  ", "02")));

  // Template 1: SYSoP MiN.X := 33, the picture := NEU.ANS.
  Keys(tmux, "Enter");
  tmux.TypeText("33");
  Keys(tmux, "Enter");
  ASSERT_TRUE(WaitRow(tmux, 3, FieldRow("  SYSoP MiN.X  ", "33")));
  // From the first field on row 3, 13 steps down lead to row 16.
  Keys(tmux, "Down", 13);
  ASSERT_TRUE(tmux.WaitFor("Legt die Ansidatei fest"));  // its help in the box
  Keys(tmux, "Enter");
  tmux.TypeText("NEU.ANS");
  Keys(tmux, "Enter");
  ASSERT_TRUE(WaitRow(tmux, 16, FieldRow(" ANSi FiLENAME ", "NEU.ANS")));

  // NEXT TEMPLATE, then template 2: BACKGRoUND := -3.
  Keys(tmux, "Down", 6);
  // The help text shows that the cursor has arrived before Enter acts on the entry.
  ASSERT_TRUE(tmux.WaitFor("Blättert zum nächsten Template weiter"));
  Keys(tmux, "Enter");
  ASSERT_TRUE(WaitRow(tmux, 1, "  2 "));
  ASSERT_TRUE(WaitRow(tmux, 11, FieldRow("  BACKGRoUND   ", "28")));
  // The cursor stays on NEXT TEMPLATE when the page turns: that is 19 steps below the first field,
  // so 11 up leaves 8, which is row 3 + 8 = 11.
  Keys(tmux, "Up", 11);
  ASSERT_TRUE(tmux.WaitFor("Hintergrundfarbe"));
  Keys(tmux, "Enter");
  tmux.TypeText("-3");
  Keys(tmux, "Enter");
  ASSERT_TRUE(WaitRow(tmux, 11, FieldRow("  BACKGRoUND   ", "-3")));

  // EXiT AND SAVE.
  Keys(tmux, "Down", 12);
  ASSERT_TRUE(tmux.WaitFor("Beendet den Editor"));
  Keys(tmux, "Enter");
  ASSERT_EQ(tmux.WaitExit(), 0);

  // The file held three records, but the editor saves all 50: those missing are expected as
  // default records that carry just their number.
  std::vector<TemplateRecord> want(50);
  for (int n = 1; n <= 50; ++n) want[n - 1].Number = static_cast<int16_t>(n);
  for (const auto& r : fixture) want[r.Number - 1] = r;
  want[0].SysopMinX = 33;
  want[0].AnsiFile = "NEU.ANS";
  // A newly typed name is expected to clear these bytes as well; template 2, whose name is not
  // edited, keeps the fixture's.
  want[0].ansi_bytes.fill(0);
  want[1].Background = -3;
  std::string expected;
  for (const auto& r : want) expected += common::EncodeTemplateRecord(r);
  std::string saved = ReadFileBytes(dir_.File("TEMPLATE.CTL"));
  // 50 records of 49 bytes each.
  ASSERT_EQ(saved.size(), 2450u);
  // Compared byte by byte so that a failure names the place: byte 100 is record 3, offset 2.
  for (size_t i = 0; i < saved.size(); ++i) {
    ASSERT_EQ(static_cast<uint8_t>(saved[i]), static_cast<uint8_t>(expected[i]))
        << "byte " << i << " (record " << i / 49 + 1 << ", offset " << i % 49 << ")";
  }

  // The door reads the file the editor wrote.
  kit::KitOptions options;
  options.home = dir_.path() + "/";
  kit::TestDoor door(options);
  door::DoorState state(*door.kit, door.clock);
  state.config.TEMPLPFAD = dir_.path() + "/";
  door::LoadTemplates(state);
  // The count is 250 for a file of 50 records, so it is not the number of records read.
  EXPECT_EQ(state.TemplateCount, 250);
  // The door's table is indexed by template number, while `want` starts at 0.
  const door::TemplateEntry& one = state.TemplateTable[1];
  EXPECT_EQ(one.SysopMinX, 33);
  EXPECT_EQ(one.AnsiFile, "NEU.ANS");
  // A field that was not edited: 9 comes from the fixture's 2 + 7.
  EXPECT_EQ(one.UserMaxY, 9);
  const door::TemplateEntry& two = state.TemplateTable[2];
  EXPECT_EQ(two.Background, -3);
  EXPECT_EQ(two.AnsiFile, "ZWEI.ANS");
  EXPECT_EQ(two.UserColors, (door::ColorSet{29, 30, 31, 32}));
  EXPECT_EQ(state.TemplateTable[3].SysopMinX, 40);
  // Template 4 was not in the fixture, so the editor's default record is read here.
  EXPECT_EQ(state.TemplateTable[4].SysopMinX, 0);
}

// The pane's rows, for a failure message.
std::string Screen(TmuxSession& tmux) {
  std::string text;
  for (const std::string& row : tmux.Capture()) text += row + "\n";
  return text;
}

TEST_F(LayouterE2E, MissingFileEndsWithError2AndALine) {
  // 25 rows: the screen's last row is the terminal's.
  TmuxSession tmux(kLayouter, dir_.path(), 80, 25, kUtf8);
  // The pane can still be read after the program has ended, so the exit is awaited first and the
  // screen checked afterwards.
  EXPECT_EQ(tmux.WaitExit(), 2);
  EXPECT_TRUE(tmux.WaitFor("layouter: TEMPLATE.CTL"));
  // The title, the line below it, and no key line left behind.
  const std::vector<std::string> rows = tmux.Capture();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_NE(rows[0].find("LAYOUTER V.1.0"), std::string::npos) << Screen(tmux);
  EXPECT_EQ(rows[1], "layouter: TEMPLATE.CTL: No such file or directory (error 2)") << Screen(tmux);
  EXPECT_EQ(Screen(tmux).find("Pfeiltasten"), std::string::npos) << Screen(tmux);
  // A failed start must not leave a new file behind.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("TEMPLATE.CTL")));
}

TEST_F(LayouterE2E, CtrlCAndASmallTerminalWriteNothing) {
  // One record of 49 bytes: a save would grow the file to 2450, so it could not go unnoticed.
  std::string original = common::EncodeTemplateRecord(MakeRecord(1, 2, "ALT.ANS"));
  WriteFileBytes(dir_.File("TEMPLATE.CTL"), original);
  {
    TmuxSession tmux(kLayouter, dir_.path(), 80, 26, kUtf8);
    ASSERT_TRUE(tmux.WaitFor("LAYOUTER V.1.0"));
    Keys(tmux, "Enter");
    tmux.TypeText("77");
    Keys(tmux, "Enter");
    // The change must be on the screen before Ctrl-C, or there would be nothing unsaved to
    // discard.
    ASSERT_TRUE(WaitRow(tmux, 3, FieldRow("  SYSoP MiN.X  ", "77")));
    Keys(tmux, "C-c");
    // Any exit status from 0 up will do; the message and the unchanged file are what count.
    EXPECT_GE(tmux.WaitExit(), 0) << Screen(tmux);
    EXPECT_TRUE(tmux.WaitFor("nothing was saved"));
  }
  {
    // No key is sent here: at 70 by 20 the editor has to end by itself.
    TmuxSession tmux(kLayouter, dir_.path(), 70, 20, kUtf8);
    EXPECT_GE(tmux.WaitExit(), 0) << Screen(tmux);
    EXPECT_TRUE(tmux.WaitFor("nothing was saved"));
  }
  EXPECT_EQ(ReadFileBytes(dir_.File("TEMPLATE.CTL")), original);
}

}  // namespace
