#include "layouter/editor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "layouter/editor_test_rig.h"
#include "layouter/field_table.h"
#include "platform/dosfs.h"

namespace layouter {
namespace {

using common::TemplateRecord;
using platform::MakeAttr;

const uint8_t kWhiteOnBlue = MakeAttr(kWhite, kBlue);
const uint8_t kWhiteOnRed = MakeAttr(kWhite, kRed);
const uint8_t kYellowOnBlue = MakeAttr(kYellow, kBlue);

// Down from field 1 to field k.
std::string ToField(int k) { return Repeat(kDown, k - 1); }
// From field 1 up to NEXT TEMPLATE (20) and LAST TEMPLATE (19).
const std::string kToNext = kUp + kUp;
const std::string kToLast = kUp + kUp + kUp;

TEST(TwoDigitText, ShowsTheUnsigned16BitValueWithAtLeastTwoDigits) {
  struct Case {
    int16_t v;
    const char* want;
  } cases[] = {{0, "00"}, {7, "07"}, {12, "12"}, {250, "250"}, {-1, "65535"}, {-32768, "32768"}};
  for (const Case& c : cases) EXPECT_EQ(TwoDigitText(c.v), c.want) << c.v;
}

class EditorTest : public EditorRig {};

TEST_F(EditorTest, DrawsBannerLabelsValuesAndHelpBox) {
  WriteFile(common::EncodeTemplateRecords({MakeRecord(1, 1, "BILD.ANS")}));
  EXPECT_FALSE(Run());

  // Row 1: the title centred in 79 columns, the template number from column 3.
  EXPECT_EQ(Text(14, 1, 52), "LAYOUTER V.1.0 f\x81r KONVERSO ab Version 1.9 Beta Test");
  EXPECT_EQ(Text(1, 1, 13), "  1          ");
  EXPECT_EQ(Text(66, 1, 14), std::string(14, ' '));
  EXPECT_EQ(AttrAt(1, 1), kWhiteOnBlue);
  EXPECT_EQ(AttrAt(3, 1), kYellowOnBlue);
  EXPECT_EQ(AttrAt(79, 1), kWhiteOnBlue);
  EXPECT_EQ(AttrAt(80, 1), kBlackAttr);
  // Row 25: a bar of 79 columns.
  EXPECT_EQ(AttrAt(1, 25), kWhiteOnBlue);
  EXPECT_EQ(AttrAt(79, 25), kWhiteOnBlue);
  EXPECT_EQ(AttrAt(80, 25), kBlackAttr);

  // Labels from column 2, field 1 selected.
  EXPECT_EQ(Text(2, 3, 15), "  SYSoP MiN.X  ");
  EXPECT_EQ(AttrAt(2, 3), kWhiteOnRed);
  EXPECT_EQ(Text(2, 23, 15), " EXiT AND SAVE ");
  EXPECT_EQ(AttrAt(16, 23), kWhiteOnBlue);
  EXPECT_EQ(AttrAt(1, 3), kBlackAttr);
  EXPECT_EQ(AttrAt(17, 3), kBlackAttr);

  // Values at column 20: numbers as TwoDigitText, field 14 the name.
  EXPECT_EQ(Text(20, 3, 2), "01");
  EXPECT_EQ(Text(20, 15, 2), "13");
  EXPECT_EQ(Text(20, 16, 12), "BILD.ANS    ");
  EXPECT_EQ(Text(20, 17, 2), "14");
  EXPECT_EQ(Text(20, 20, 2), "17");
  EXPECT_EQ(AttrAt(20, 3), kYellowOnBlue);
  EXPECT_EQ(AttrAt(31, 16), kYellowOnBlue);
  EXPECT_EQ(AttrAt(22, 3), kBlackAttr);
  EXPECT_EQ(AttrAt(20, 21), kBlackAttr);  // the actions have no value

  // The help box: rows 3 to 14, columns 25 to 79.
  std::string top = " \xC9\xCD" + std::string(49, '\xC4') + "\xCD\xBB ";
  std::string side = " \xB3" + std::string(51, ' ') + "\xB3 ";
  std::string bottom = " \xC8\xCD" + std::string(49, '\xC4') + "\xCD\xBC ";
  EXPECT_EQ(Text(25, 3, 55), top);
  EXPECT_EQ(Text(25, 5, 55), side);
  EXPECT_EQ(Text(25, 14, 55), bottom);
  for (int row = 3; row <= 14; ++row) {
    EXPECT_EQ(AttrAt(25, row), kWhiteOnBlue) << row;
    EXPECT_EQ(AttrAt(79, row), kWhiteOnBlue) << row;
    EXPECT_EQ(AttrAt(80, row), kBlackAttr) << row;
  }
  EXPECT_EQ(AttrAt(25, 15), kBlackAttr);
  // Field 1's help: the title after 19 blanks, two lines.
  EXPECT_EQ(Text(27, 4, 30), std::string(19, ' ') + "SYSoP MiN.X");
  EXPECT_EQ(Text(27, 6, 49), " Legt die minimale X-Koordinate des Sysop's fest ");
  EXPECT_EQ(Text(27, 7, 23), " G\x81ltige Werte : 2-78  ");
}

TEST_F(EditorTest, SelectionMovesWithArrowsAndCapitalHAndPAndWraps) {
  WriteFile(common::EncodeTemplateRecords({MakeRecord(1, 1)}));
  struct Case {
    std::string keys;
    int want;
  } cases[] = {
      {kUp, 21},         // above field 1 is EXiT AND SAVE
      {kUp + kDown, 1},  // and below it field 1 again
      {Repeat(kDown, 20), 21},
      {Repeat(kDown, 21), 1},
      {"H", 21},
      {"P", 2},
      {"PPPH", 3},
      {"hp", 1},                         // small letters do nothing
      {std::string("\0K\0M\0G", 6), 1},  // nor do other extended keys
  };
  for (const Case& c : cases) {
    StepConsole console;
    Editor editor(console, dir_.path());
    console.Then(c.keys, {});
    EXPECT_THROW(editor.Run(), platform::ProgramEnd);
    EXPECT_EQ(editor.SelectedField(), c.want) << testing::PrintToString(c.keys);
    for (int k = 1; k <= kFieldCount; ++k) {
      EXPECT_EQ(console.screen().At(2, k + 2).attr, k == c.want ? kWhiteOnRed : kWhiteOnBlue)
          << "label " << k << " after " << testing::PrintToString(c.keys);
    }
  }
}

TEST_F(EditorTest, FieldThirteenHasItsOwnHelpTitle) {
  WriteFile(common::EncodeTemplateRecords({MakeRecord(1, 1)}));
  Then(ToField(13));
  EXPECT_FALSE(Run());
  EXPECT_EQ(Text(2, 15, 15), " FARBE SoNSTiG ");
  EXPECT_EQ(Text(27, 4, 38), std::string(20, ' ') + "FARBE SoNDER      ");
}

TEST_F(EditorTest, FieldNineShowsTheColourListAndFieldTenWipesIt) {
  WriteFile(common::EncodeTemplateRecords({MakeRecord(1, 1)}));
  Then(ToField(9), [&] {
    EXPECT_EQ(Text(27, 8, 17), " G\x81ltige Werte : ");
    // Each entry of the list's right column starts at the 32nd character.
    EXPECT_EQ(Text(27, 10, 40), "             0 - Schwarz       4 - Rot  ");
    EXPECT_EQ(Text(27, 11, 43), "             1 - Blau          5 - Violett ");
    EXPECT_EQ(Text(27, 12, 42), "             2 - Gr\x81n          6 - Braun  ");
    EXPECT_EQ(Text(27, 13, 41), "             3 - Hellblau      7 - Grau  ");
    for (int row = 10; row <= 13; ++row) EXPECT_EQ(AttrAt(40, row), kWhiteOnBlue);
  });
  Then(kDown);
  EXPECT_FALSE(Run());
  EXPECT_EQ(Text(27, 4, 31), std::string(20, ' ') + "FARBE GRoSS");
  EXPECT_EQ(Text(27, 9, 24), " G\x81ltige Werte : 1 - 15 ");
  for (int row : {5, 8, 10, 11, 12, 13}) {
    EXPECT_EQ(Text(27, row, 51), std::string(51, ' ')) << "row " << row;
  }
}

TEST_F(EditorTest, ActionFieldsWriteOnlyTitleAndOneLine) {
  WriteFile(common::EncodeTemplateRecords({MakeRecord(1, 1)}));
  struct Case {
    int field;
    std::string title;
    std::string line;
  } cases[] = {
      {19, "LAST TEMPLATE",
       "       Bl\x84ttert zum vorherigen Template zur\x81"
       "ck"},
      {20, "NEXT TEMPLATE",
       "       Bl\x84ttert zum n\x84"
       "chsten Template weiter"},
      {21, "EXiT AND SAVE",
       " Beendet den Editor uns speichert die \x8E"
       "nderungen."},
  };
  for (const Case& c : cases) {
    // From field 9, which fills the box the most.
    Then(ToField(9));
    Then(Repeat(kDown, c.field - 9), [&] {
      EXPECT_EQ(Text(27, 4, 51),
                std::string(20, ' ') + c.title + std::string(31 - c.title.size(), ' '));
      EXPECT_EQ(Text(27, 6, 51), c.line + std::string(51 - c.line.size(), ' '));
      for (int row : {5, 7, 8, 9, 10, 11, 12, 13}) {
        EXPECT_EQ(Text(27, row, 51), std::string(51, ' ')) << c.title << " row " << row;
      }
    });
    Then(Repeat(kUp, c.field - 1));
  }
  EXPECT_FALSE(Run());
}

TEST_F(EditorTest, FileOfTemplatesOneToFiveSavesFifty) {
  std::vector<TemplateRecord> five;
  for (int n = 1; n <= 5; ++n) five.push_back(MakeRecord(n, n * 10, "T" + std::to_string(n)));
  WriteFile(common::EncodeTemplateRecords(five));

  Then(kToNext + Repeat(kEnterKey, 5), [&] {
    EXPECT_EQ(editor_.EditorTemplate(), 6);
    EXPECT_EQ(Text(3, 1, 2), "6 ");
    for (int k = 1; k <= 18; ++k) {
      if (k == kAnsiFileField) continue;
      EXPECT_EQ(Text(20, k + 2, 5), "00   ") << "field " << k;
    }
    EXPECT_EQ(Text(20, 16, 12), std::string(12, ' '));
  });
  Then(kDown + kEnterKey);  // from NEXT TEMPLATE down to EXiT AND SAVE
  EXPECT_TRUE(Run());

  ASSERT_EQ(ReadFile().size(), 2450u);
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(SavedRecord(n), five[n - 1]) << n;
  for (int n = 6; n <= 50; ++n) {
    TemplateRecord empty;
    empty.Number = static_cast<int16_t>(n);
    EXPECT_EQ(SavedRecord(n), empty) << n;
  }
}

TEST_F(EditorTest, NextStopsAtFiftyAndLastAtOne) {
  std::vector<TemplateRecord> records;
  for (int n = 1; n <= 50; ++n) records.push_back(MakeRecord(n, n));
  WriteFile(common::EncodeTemplateRecords(records));

  Then(kToLast + kEnterKey, [&] {
    EXPECT_EQ(editor_.EditorTemplate(), 1);
    EXPECT_EQ(Text(3, 1, 2), "1 ");
  });
  platform::Screen at_fifty;
  Then(kDown + Repeat(kEnterKey, 49), [&] {
    EXPECT_EQ(editor_.EditorTemplate(), 50);
    EXPECT_EQ(Text(3, 1, 2), "50");
    EXPECT_EQ(Text(20, 3, 2), "50");
    at_fifty = screen();
  });
  Then(kEnterKey, [&] {
    EXPECT_EQ(editor_.EditorTemplate(), 50);
    EXPECT_EQ(screen(), at_fifty);
  });
  // Back below 10: the template number's two columns are blanked first.
  Then(kUp + Repeat(kEnterKey, 41));
  EXPECT_FALSE(Run());
  EXPECT_EQ(Text(3, 1, 2), "9 ");
  EXPECT_EQ(Text(20, 3, 2), "09");
}

TEST_F(EditorTest, AShorterValueLeavesNoDigitOfTheLongerOne) {
  TemplateRecord first = MakeRecord(1, 1, "LANGERNAME.A");
  first.SysopMinX = -1;
  WriteFile(common::EncodeTemplateRecords({first, MakeRecord(2, 7, "KURZ")}));
  Then("", [&] { EXPECT_EQ(Text(20, 3, 5), "65535"); });
  Then(kToNext + kEnterKey);
  EXPECT_FALSE(Run());
  EXPECT_EQ(Text(20, 3, 5), "07   ");
  EXPECT_EQ(AttrAt(22, 3), kBlackAttr);
  EXPECT_EQ(Text(20, 16, 12), "KURZ        ");
}

// An entry may take six columns ("-32768", "000012"), one more than any value
// shown from the table; below the help box that sixth column is no part of
// the box, so only blanking it removes the last typed digit.
TEST_F(EditorTest, ASixCharacterEntryLeavesNoDigitBehind) {
  WriteFile(common::EncodeTemplateRecords({MakeRecord(1, 1), MakeRecord(2, 1)}));
  Then(ToField(13) + kEnterKey + "000012\r",
       [&] { EXPECT_EQ(Text(20, 15, 7), "000012 ") << "the entry stays as typed"; });
  // Away to template 2 and back: the value column is drawn from the table.
  Then(Repeat(kDown, 7) + kEnterKey + kUp + kEnterKey, [&] {
    EXPECT_EQ(editor_.EditorTemplate(), 1);
    EXPECT_EQ(Text(20, 15, 6), "12    ");
  });
  // A shorter entry typed over a six-character one.
  Then(kUp + kEnterKey + "-32768\r" + kEnterKey + "5\r",
       [&] { EXPECT_EQ(Text(20, 20, 6), "5     "); });
  Then(Repeat(kDown, 3) + kEnterKey);
  EXPECT_TRUE(Run());
  EXPECT_EQ(SavedRecord(1).ColorOther, 12);
  EXPECT_EQ(SavedRecord(1).UserNameY, 5);
}

// Beside the help box (rows 3-14) the sixth column is the box's blank
// margin: a six-character entry keeps its last character there through the
// box's redraw, and the frame stays whole.
TEST_F(EditorTest, ASixCharacterEntryBesideTheHelpBoxKeepsItsLastCharacter) {
  WriteFile(common::EncodeTemplateRecords({MakeRecord(1, 1)}));
  // Field 1 in row 3 under the frame's top, field 12 in row 14 at its bottom.
  Then(kEnterKey + "-32768\r" + ToField(12) + kEnterKey + "000012\r", [&] {
    EXPECT_EQ(Text(20, 3, 7), "-32768\xC9");
    EXPECT_EQ(Text(20, 14, 7), "000012\xC8");
    EXPECT_EQ(Text(25, 8, 2), " \xB3");
    EXPECT_EQ(AttrAt(25, 8), platform::MakeAttr(kWhite, kBlue));
  });
  // A shorter entry over it gives the margin back.
  Then(Repeat(kUp, 11) + kEnterKey + "5\r", [&] {
    EXPECT_EQ(Text(20, 3, 7), "5    \x20\xC9");
    EXPECT_EQ(AttrAt(25, 3), platform::MakeAttr(kWhite, kBlue));
  });
  Then(kUp + kEnterKey);
  EXPECT_TRUE(Run());
  EXPECT_EQ(SavedRecord(1).SysopMinX, 5);
  EXPECT_EQ(SavedRecord(1).ColorDigits, 12);
}

TEST_F(EditorTest, EntriesInTwoTemplatesAreSavedTogether) {
  WriteFile(common::EncodeTemplateRecords({MakeRecord(1, 1, "ALT.ANS"), MakeRecord(2, 40)}));
  // Template 1: field 1 := 123 typed after blanks, field 10 := -4.
  Then(kEnterKey + "  123\r" + ToField(10) + kEnterKey + "-4\r", [&] {
    EXPECT_EQ(Text(20, 3, 5), "123  ") << "the entry stays as typed";
    EXPECT_EQ(Text(20, 12, 5), "-4   ");
    EXPECT_EQ(AttrAt(20, 12), kYellowOnBlue);
  });
  // Template 2: field 18 := 7, shown as typed, not as 07.
  Then(Repeat(kDown, 10) + kEnterKey + Repeat(kUp, 2) + kEnterKey + "7\r", [&] {
    EXPECT_EQ(editor_.EditorTemplate(), 2);
    EXPECT_EQ(Text(20, 20, 5), "7    ");
  });
  Then(Repeat(kDown, 3) + kEnterKey);
  EXPECT_TRUE(Run());

  TemplateRecord one = MakeRecord(1, 1, "ALT.ANS");
  one.SysopMinX = 123;
  one.ColorUpper = -4;
  EXPECT_EQ(SavedRecord(1), one);
  TemplateRecord two = MakeRecord(2, 40);
  two.UserNameY = 7;
  EXPECT_EQ(SavedRecord(2), two);
  EXPECT_EQ(SavedRecord(3).Number, 3);
}

TEST_F(EditorTest, NameEntryKeepsTwelveCharactersOrNone) {
  WriteFile(common::EncodeTemplateRecords(
      {MakeRecord(1, 1, "LANGERNAME.A"), MakeRecord(2, 1, "ZWEI.ANS")}));
  // Template 1: a name of 15 characters. Template 2: an empty line.
  Then(ToField(14) + kEnterKey + "ABCDEFGHIJKLMNO\r",
       [&] { EXPECT_EQ(Text(20, 16, 13), "ABCDEFGHIJKL "); });
  Then(Repeat(kDown, 6) + kEnterKey + Repeat(kUp, 6) + kEnterKey + kEnterKey,
       [&] { EXPECT_EQ(Text(20, 16, 12), std::string(12, ' ')); });
  Then(Repeat(kDown, 7) + kEnterKey);
  EXPECT_TRUE(Run());

  EXPECT_EQ(SavedRecord(1).AnsiFile, "ABCDEFGHIJKL");
  EXPECT_EQ(SavedRecord(2).AnsiFile, "");
  EXPECT_EQ(ReadFile()[49 + 36], '\0') << "the length byte of the empty name";
}

TEST_F(EditorTest, NothingIsWrittenWhenTheRunEndsBeforeTheSave) {
  std::string original = common::EncodeTemplateRecords({MakeRecord(3, 1)});
  WriteFile(original);
  Then(kEnterKey + "99\r" + kToNext + kEnterKey);
  EXPECT_FALSE(Run());
  EXPECT_EQ(ReadFile(), original);
}

TEST_F(EditorTest, MissingFileEndsWithError2AfterTheBanner) {
  Then(kSaveFromField1);
  try {
    Run();
    FAIL() << "no error";
  } catch (const platform::IoError& e) {
    EXPECT_EQ(e.exit_code(), 2);
  }
  EXPECT_EQ(Text(14, 1, 8), "LAYOUTER");
  EXPECT_EQ(AttrAt(1, 25), kBlackAttr) << "the key line is gone: no key does anything now";
  EXPECT_EQ(Text(1, 25, 80), std::string(80, ' '));
  EXPECT_EQ(AttrAt(2, 3), kBlackAttr) << "the labels are not drawn";
  EXPECT_FALSE(std::filesystem::exists(FilePath()));
}

}  // namespace
}  // namespace layouter
