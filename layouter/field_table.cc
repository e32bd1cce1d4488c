/*
 * Holds the editor's field table and paints the two parts of the screen that depend on it, the
 * label column and the framed help box. A field's number fixes both its table entry and its screen
 * row, so one number is all a caller passes in. Showing a field repaints the whole label column,
 * then draws the box afresh and writes the title and help over it. Nothing is remembered between
 * calls: the screen itself is read to see whether a typed value reaches into the box.
 */
#include "layouter/field_table.h"

#include <algorithm>
#include <string>

#include "platform/render.h"

namespace layouter {
namespace {

using common::TemplateRecord;

using platform::Text;

// Order is meaning here: entry 0 is field 1, and the header's field numbers count on it, so the
// file name must stay 14th and the actions 19th to 21st. The member pointer is null for those
// three and also for the file name, which is no int16_t; test it before reading a value through
// it.
const std::array<EditorField, kFieldCount> kFields = {{
    {Text::kLayouterSysopMinXLabel, &TemplateRecord::SysopMinX, Text::kLayouterSysopMinXTitle,
     Text::kLayouterSysopMinXHelp},
    {Text::kLayouterSysopMaxXLabel, &TemplateRecord::SysopMaxX, Text::kLayouterSysopMaxXTitle,
     Text::kLayouterSysopMaxXHelp},
    {Text::kLayouterSysopMinYLabel, &TemplateRecord::SysopMinY, Text::kLayouterSysopMinYTitle,
     Text::kLayouterSysopMinYHelp},
    {Text::kLayouterSysopMaxYLabel, &TemplateRecord::SysopMaxY, Text::kLayouterSysopMaxYTitle,
     Text::kLayouterSysopMaxYHelp},
    {Text::kLayouterUserMinXLabel, &TemplateRecord::UserMinX, Text::kLayouterUserMinXTitle,
     Text::kLayouterUserMinXHelp},
    {Text::kLayouterUserMaxXLabel, &TemplateRecord::UserMaxX, Text::kLayouterUserMaxXTitle,
     Text::kLayouterUserMaxXHelp},
    {Text::kLayouterUserMinYLabel, &TemplateRecord::UserMinY, Text::kLayouterUserMinYTitle,
     Text::kLayouterUserMinYHelp},
    {Text::kLayouterUserMaxYLabel, &TemplateRecord::UserMaxY, Text::kLayouterUserMaxYTitle,
     Text::kLayouterUserMaxYHelp},
    {Text::kLayouterBackgroundLabel, &TemplateRecord::Background, Text::kLayouterBackgroundTitle,
     Text::kLayouterBackgroundHelp},
    {Text::kLayouterColorUpperLabel, &TemplateRecord::ColorUpper, Text::kLayouterColorUpperTitle,
     Text::kLayouterColorUpperHelp},
    {Text::kLayouterColorLowerLabel, &TemplateRecord::ColorLower, Text::kLayouterColorLowerTitle,
     Text::kLayouterColorLowerHelp},
    {Text::kLayouterColorDigitsLabel, &TemplateRecord::ColorDigits, Text::kLayouterColorDigitsTitle,
     Text::kLayouterColorDigitsHelp},
    {Text::kLayouterColorOtherLabel, &TemplateRecord::ColorOther, Text::kLayouterColorOtherTitle,
     Text::kLayouterColorOtherHelp},
    {Text::kLayouterAnsiFileLabel, nullptr, Text::kLayouterAnsiFileTitle,
     Text::kLayouterAnsiFileHelp},
    {Text::kLayouterSysopNameXLabel, &TemplateRecord::SysopNameX, Text::kLayouterSysopNameXTitle,
     Text::kLayouterSysopNameXHelp},
    {Text::kLayouterSysopNameYLabel, &TemplateRecord::SysopNameY, Text::kLayouterSysopNameYTitle,
     Text::kLayouterSysopNameYHelp},
    {Text::kLayouterUserNameXLabel, &TemplateRecord::UserNameX, Text::kLayouterUserNameXTitle,
     Text::kLayouterUserNameXHelp},
    {Text::kLayouterUserNameYLabel, &TemplateRecord::UserNameY, Text::kLayouterUserNameYTitle,
     Text::kLayouterUserNameYHelp},
    {Text::kLayouterLastTemplateLabel, nullptr, Text::kLayouterLastTemplateTitle,
     Text::kLayouterLastTemplateHelp},
    {Text::kLayouterNextTemplateLabel, nullptr, Text::kLayouterNextTemplateTitle,
     Text::kLayouterNextTemplateHelp},
    {Text::kLayouterExitAndSaveLabel, nullptr, Text::kLayouterExitAndSaveTitle,
     Text::kLayouterExitAndSaveHelp},
}};

constexpr int kBoxColumn = 25;
constexpr int kBoxTop = 3;
constexpr int kBoxBottom = 14;
// With the left margin in column 25 and the frame in 26, the inside spans columns 27 to 77, the
// right frame is 78 and the right margin 79.
constexpr int kBoxInside = 51;
// Labels fill columns 2 to 16, which keeps 17 to 19 free before the values at 20.
constexpr size_t kLabelWidth = 15;
constexpr size_t kHelpWidth = 51;
constexpr int kHelpFirstRow = 6;

// The row has to be as wide as a side row: 51 inside cells (two corner pieces and 49 between) plus
// two frame and two margin cells make 55.
std::string FrameRow(char left, char right) {
  std::string row = " ";
  row += left;
  row += '\xCD';
  row.append(kBoxInside - 2, '\xC4');
  row += '\xCD';
  row += right;
  row += ' ';
  return row;
}

}  // namespace

// Field 0 wraps to a huge index and field 22 gives index 21, so at() throws std::out_of_range for
// either.
const EditorField& Field(int k) { return kFields.at(static_cast<size_t>(k - 1)); }

void DrawHelpBox(platform::Screen& screen) {
  screen.SetAttr(platform::MakeAttr(kWhite, kBlue));
  std::string side = " \xB3";
  side.append(kBoxInside, ' ');
  side += "\xB3 ";
  for (int row = kBoxTop; row <= kBoxBottom; ++row) {
    const std::string text = row == kBoxTop      ? FrameRow('\xC9', '\xBB')
                             : row == kBoxBottom ? FrameRow('\xC8', '\xBC')
                                                 : side;
    // A six-character entry in the value column ends on the box's blank
    // margin: the margin gives way, so no typed character is lost.
    const bool entry_there = !platform::IsBlankGlyph(screen.At(kBoxColumn, row).ch);
    // "-32768" typed at column 20 puts its 8 in column 25. That row then starts at 26 with its
    // first blank dropped, so the frame stays aligned and the 8 keeps its own colours.
    screen.GotoXY(kBoxColumn + (entry_there ? 1 : 0), row);
    screen.Write(entry_there ? text.substr(1) : text);
  }
}

void ShowFieldHelp(platform::Screen& screen, int k, const platform::Texts& texts) {
  for (int i = 1; i <= kFieldCount; ++i) {
    const EditorField& field = Field(i);
    // Painting all labels each time turns the formerly selected one back to blue.
    screen.SetAttr(platform::MakeAttr(kWhite, i == k ? kRed : kBlue));
    screen.GotoXY(kLabelColumn, FieldRow(i));
    // Always the column's full width, so the highlight is one size and a
    // longer label stops before the values.
    std::string label = platform::FitText(texts[field.label], kLabelWidth);
    label.resize(kLabelWidth, ' ');
    screen.Write(label);
    if (i != k) continue;
    // The box comes before the text because it wipes the inside, and its white on blue is the
    // attribute the title and help are written in.
    DrawHelpBox(screen);
    screen.GotoXY(kHelpColumn, kHelpTitleRow);
    screen.Write(platform::FitText(texts[field.title], kHelpWidth));
    // One line of the text per row from kHelpFirstRow; an empty line leaves
    // its row empty.
    std::string_view help = texts[field.help];
    // Rows 6 to 13 hold eight lines; further ones are dropped, which keeps the bottom frame whole.
    for (int row = kHelpFirstRow; row < kBoxBottom; ++row) {
      // Without a newline find gives npos, and min turns that into the rest of the text. "ab\ncd"
      // puts "ab" in row 6 and "cd" in row 7, where end equals the size and the loop stops.
      const size_t end = std::min(help.find('\n'), help.size());
      screen.GotoXY(kHelpColumn, row);
      screen.Write(platform::FitText(help.substr(0, end), kHelpWidth));
      if (end == help.size()) break;
      help.remove_prefix(end + 1);
    }
  }
}

}  // namespace layouter
