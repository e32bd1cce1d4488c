// The template editor: one template at a time as a column of values beside
// their labels, a help box for the selected field, and all 50 templates
// written back to TEMPLATE.CTL when the sysop chooses EXiT AND SAVE.
#pragma once

#include <cstdint>
#include <string>

#include "layouter/template_file.h"
#include "platform/console.h"
#include "platform/texts.h"

namespace layouter {

// v read as an unsigned 16-bit number, with a 0 in front of a single digit:
// 7 is "07", 250 is "250", -1 is "65535".
std::string TwoDigitText(int16_t v);

class Editor {
 public:
  // Edits TEMPLATE.CTL in `dir` (empty: the current directory).
  Editor(platform::Console& console, std::string dir,
         const platform::Texts& texts = platform::BuiltinTexts());

  // The whole program: draws the screen, reads the file, runs the edit loop
  // until EXiT AND SAVE and writes the file. Ends by throwing
  // platform::IoError (file errors) or platform::ProgramEnd (the console
  // ended: Ctrl-C, hang-up); either way nothing has been written.
  void Run();

  void DrawBanner();
  void ShowValues();

  const EditorTable& table() const { return table_; }
  int EditorTemplate() const { return editor_template_; }
  int SelectedField() const { return selected_field_; }

 private:
  // One pass of the edit loop for one key byte; false when it is time to save.
  bool HandleByte(uint8_t byte);
  void EnterField();
  void ShowTemplateNumber();

  platform::Console& console_;
  platform::Screen& screen_;
  std::string dir_;
  const platform::Texts& texts_;
  EditorTable table_;
  int editor_template_ = 1;
  int selected_field_ = 1;
};

}  // namespace layouter
