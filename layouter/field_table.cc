/*
 * Holds the editor's menu as data and draws it: a column of labels with the selected one
 * highlighted, and beside it a framed box of German help text. An entry's position in the table is
 * its field number, and its label, record member and help lines are all found through that number.
 * Showing the help for a field repaints the labels, redraws the box over the previous help and
 * then writes the new title and lines. The drawing reads the screen as well as writing it, because
 * a long entry in the value column can reach into the box's left margin.
 */
#include "layouter/field_table.h"

#include <string>

#include "platform/render.h"

namespace layouter {
namespace {

using common::TemplateRecord;

// CP437: \x81 u-umlaut, \x84 a-umlaut, \x8E A-umlaut. A literal is split where
// the letter after an escape is a hex digit.
constexpr std::string_view kRangeX = " G\x81ltige Werte : 2-78 ";
constexpr std::string_view kRangeY = " G\x81ltige Werte : 2-23 ";
// Ends the sentence that a row 6 line leaves open after "von User". FARBE ZAHLEN breaks its
// sentence one word later and so spells out its own second line.
constexpr std::string_view kAnd = " und Sysop fest.";
constexpr std::string_view kColors = " G\x81ltige Werte : 1 - 15";

// Entry order is the field numbering, so moving an entry renumbers the ones after it. The member
// pointer is null where no 16-bit number stands behind the entry: the file name and the three
// commands at the end. Each label is padded to 15 characters, which keeps the highlight bar the
// same width on every row. Help texts are at most 51 characters, the box's inside width; lines
// left out keep row 0.
const std::array<EditorField, kFieldCount> kFields = {{
    {"  SYSoP MiN.X  ",
     &TemplateRecord::SysopMinX,
     "                   SYSoP MiN.X",
     {{{6, " Legt die minimale X-Koordinate des Sysop's fest"}, {7, kRangeX}}}},
    {"  SYSoP MAX.X  ",
     &TemplateRecord::SysopMaxX,
     "                   SYSoP MAX.X",
     {{{6, " Legt die maximale X-Koordinate des Sysop's fest"}, {7, kRangeX}}}},
    {"  SYSoP MiN.Y  ",
     &TemplateRecord::SysopMinY,
     "                   SYSoP MiN.Y",
     {{{6, " Legt die minimale Y-Koordinate des Sysop's fest"}, {7, kRangeY}}}},
    {"  SYSoP MAX.Y  ",
     &TemplateRecord::SysopMaxY,
     "                   SYSoP MAX.Y",
     {{{6, " Legt die maximale Y-Koordinate des Sysop's fest"}, {7, kRangeY}}}},
    {"  USER MiN. X  ",
     &TemplateRecord::UserMinX,
     "                    USER MiN.X",
     {{{6, " Legt die minimale X-Koordinate des User's fest"}, {7, kRangeX}}}},
    {"  USER MAX. X  ",
     &TemplateRecord::UserMaxX,
     "                    USER MAX.X",
     {{{6, " Legt die maximale X-Koordinate des User's fest"}, {7, kRangeX}}}},
    {"  USER MiN. Y  ",
     &TemplateRecord::UserMinY,
     "                    USER MiN.Y",
     {{{6, " Legt die minimale Y-Koordinate des User's fest"}, {7, kRangeY}}}},
    {"  USER MAX. Y  ",
     &TemplateRecord::UserMaxY,
     "                    USER MAX.Y",
     {{{6, " Legt die maximale Y-Koordinate des User's fest"}, {7, kRangeY}}}},
    {"  BACKGRoUND   ",
     &TemplateRecord::Background,
     "                    BACKGRoUND",
     {{{6, " Legt die Hintergrundfarbe f\x81r die Schrift von User"},
       {7, kAnd},
       {8, " G\x81ltige Werte :"},
       {10, "             0 - Schwarz       4 - Rot "},
       {11, "             1 - Blau          5 - Violett"},
       {12, "             2 - Gr\x81n          6 - Braun "},
       {13, "             3 - Hellblau      7 - Grau "}}}},
    {" FARBE GRoSS   ",
     &TemplateRecord::ColorUpper,
     "                    FARBE GRoSS",
     {{{6, " Legt die Schriftfarbe f\x81r Grossbuchstaben von User"}, {7, kAnd}, {9, kColors}}}},
    {" FARBE KLEiN   ",
     &TemplateRecord::ColorLower,
     "                    FARBE KLEiN",
     {{{6, " Legt die Schriftfarbe f\x81r Kleinbuchstaben von User"}, {7, kAnd}, {9, kColors}}}},
    {" FARBE ZAHLEN  ",
     &TemplateRecord::ColorDigits,
     "                    FARBE ZAHLEN",
     {{{6, " Legt die Schriftfarbe f\x81r Zahlen von User und"},
       {7, " Sysop fest."},
       {9, kColors}}}},
    {" FARBE SoNSTiG ",
     &TemplateRecord::ColorOther,
     "                    FARBE SoNDER",
     {{{6, " Legt die Schriftfarbe f\x81r Sonderzeichen von User"}, {7, kAnd}, {9, kColors}}}},
    {" ANSi FiLENAME ",
     nullptr,
     "                    ANSi FiLENAME",
     {{{6, " Legt die Ansidatei fest, welche als Hintergrund in"},
       {7, " diesem Template eingeblendet werden soll."}}}},
    {"  SYSoPNAME X  ",
     &TemplateRecord::SysopNameX,
     "                    SYSoPNAME X",
     {{{6, " Legt die X-Koordinate fest, an welcher der Name"},
       {7, " des Sysop's stehen soll."},
       {9, " G\x81ltige Werte : 1 - 50 "}}}},
    {"  SYSoPNAME Y  ",
     &TemplateRecord::SysopNameY,
     "                    SYSoPNAME Y",
     {{{6, " Legt die Y-Koordinate fest, an welcher der Name"},
       {7, " des Sysop's stehen soll."},
       {9, " G\x81ltige Werte : 2 - 23 "}}}},
    {"  USERNAME  X  ",
     &TemplateRecord::UserNameX,
     "                    USERNAME  X",
     {{{6, " Legt die X-Koordinate fest, an welcher der Name"},
       {7, " des User's stehen soll."},
       {9, " G\x81ltige Werte : 1 - 50 "}}}},
    {"  USERNAME  Y  ",
     &TemplateRecord::UserNameY,
     "                    USERNAME  Y",
     {{{6, " Legt die Y-Koordinate fest, an welcher der Name"},
       {7, " des User's stehen soll."},
       {9, " G\x81ltige Werte : 2 - 23 "}}}},
    {" LAST TEMPLATE ",
     nullptr,
     "                    LAST TEMPLATE",
     {{{6,
        "       Bl\x84ttert zum vorherigen Template zur\x81"
        "ck"}}}},
    {" NEXT TEMPLATE ",
     nullptr,
     "                    NEXT TEMPLATE",
     {{{6,
        "       Bl\x84ttert zum n\x84"
        "chsten Template weiter"}}}},
    {" EXiT AND SAVE ",
     nullptr,
     "                    EXiT AND SAVE",
     {{{6,
        " Beendet den Editor uns speichert die \x8E"
        "nderungen."}}}},
}};

// With a margin and a frame character on either side of the 51 inner cells, a row is 55 cells wide
// and covers columns 25 to 79. Rows 4 to 13 are free for text, and the BACKGRoUND help uses them
// down to the last.
constexpr int kBoxColumn = 25;
constexpr int kBoxTop = 3;
constexpr int kBoxBottom = 14;
constexpr int kBoxInside = 51;

// The two double-line pieces beside the corners count towards the inner width, hence 49
// single-line pieces: 1 + 1 + 1 + 49 + 1 + 1 + 1 = 55, the same length as a side row.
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

// Field numbers start at 1, so field 1 is index 0. A number outside the table throws
// std::out_of_range; 0 does too, since -1 becomes a huge size_t.
const EditorField& Field(int k) { return kFields.at(static_cast<size_t>(k - 1)); }

// Leaves white on blue as the current attribute, which ShowFieldHelp relies on for the title and
// help lines.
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
    // Starting one column later and dropping the leading blank cancel out, so the frame stays at
    // column 26 and the row still ends at 79. The skipped cell keeps its character and its colour.
    screen.GotoXY(kBoxColumn + (entry_there ? 1 : 0), row);
    screen.Write(entry_there ? text.substr(1) : text);
  }
}

// Repainting all labels takes the highlight off the earlier field without having to remember which
// one it was.
void ShowFieldHelp(platform::Screen& screen, int k) {
  for (int i = 1; i <= kFieldCount; ++i) {
    const EditorField& field = Field(i);
    screen.SetAttr(platform::MakeAttr(kWhite, i == k ? kRed : kBlue));
    screen.GotoXY(kLabelColumn, FieldRow(i));
    screen.Write(field.label);
    // Only the selected field goes on to draw the box; the loop then returns to blue for the
    // labels below it.
    if (i != k) continue;
    // The box's blank inside wipes the previous field's help, so it has to be drawn before the
    // title and lines.
    DrawHelpBox(screen);
    screen.GotoXY(kHelpColumn, kHelpTitleRow);
    screen.Write(field.title);
    for (const HelpLine& line : field.lines) {
      // Row 0 marks an unused slot, as most fields fill fewer lines than BACKGRoUND with its
      // seven.
      if (line.row == 0) continue;
      screen.GotoXY(kHelpColumn, line.row);
      screen.Write(line.text);
    }
  }
}

}  // namespace layouter
