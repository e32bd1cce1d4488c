// The editor's 21 selectable fields: 18 values of a template and three
// actions, with the label shown in the left column and the help text shown
// in the framed box for the selected field.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/template_record.h"
#include "platform/screen.h"
#include "platform/texts.h"

namespace layouter {

inline constexpr int kFieldCount = 21;
inline constexpr int kAnsiFileField = 14;
inline constexpr int kLastTemplateField = 19;
inline constexpr int kNextTemplateField = 20;
inline constexpr int kExitAndSaveField = 21;

inline constexpr int kLabelColumn = 2;
inline constexpr int kValueColumn = 20;
inline constexpr int kHelpColumn = 27;
inline constexpr int kHelpTitleRow = 4;

// Colours of the editor screen.
inline constexpr int kBlack = 0, kBlue = 1, kRed = 4, kYellow = 14, kWhite = 15;
// The black of the screen around the drawn parts (as the screen is cleared).
inline constexpr uint8_t kBlackAttr = platform::MakeAttr(7, kBlack);

struct EditorField {
  platform::Text label;  // 15 columns
  // The record field the value lives in; null for the three actions.
  int16_t common::TemplateRecord::*value = nullptr;
  platform::Text title;  // written at the help title row, blanks included
  platform::Text help;   // lines from row 6 in the box, one per row
};

// Field k (1 to 21); its screen row is k + 2.
const EditorField& Field(int k);
inline int FieldRow(int k) { return k + 2; }

// The empty help box, rows 3 to 14 from column 25, white on blue. Drawing it
// wipes whatever help text stood inside.
void DrawHelpBox(platform::Screen& screen);

// All 21 labels with field k highlighted, and field k's help in the box.
void ShowFieldHelp(platform::Screen& screen, int k, const platform::Texts& texts);

}  // namespace layouter
