#include "tallier/console_progress.h"

#include <algorithm>
#include <string>

namespace tallier {

namespace {

constexpr int kTitleColor = 15;
constexpr int kTextColor = 7;
constexpr int kErrorColor = 4;
constexpr int kLabelColumn = 20;
constexpr int kNoteColumn = 3;
constexpr int kLastNoteRow = 24;
constexpr int kConfigErrorColumn = 15;
// The labels' width in the built-in texts: the results line up behind it,
// and a longer label is cut there.
constexpr size_t kLabelWidth = 37;

size_t ColumnsFrom(int x) { return static_cast<size_t>(platform::kScreenCols - x); }

}  // namespace

// A terminal that went away ends the display, not the run: stopped between
// saving the counts and emptying the log, the next run would count twice.
void ConsoleProgress::Show() {
  if (lost_) return;
  try {
    console_.Flush();
  } catch (const platform::ProgramEnd&) {
    lost_ = true;
  }
}

void ConsoleProgress::Sound(int hz, int ms) {
  if (lost_) return;
  try {
    console_.Tone(hz, ms);
  } catch (const platform::ProgramEnd&) {
    lost_ = true;
  }
}

void ConsoleProgress::Title(std::string_view text) {
  platform::Screen& s = console_.screen();
  s.SetAttr(platform::MakeAttr(kTextColor, 0));
  s.Clear();
  s.SetAttr(platform::MakeAttr(kTitleColor, 0));
  s.GotoXY(3, 1);
  s.Write(platform::FitText(text, ColumnsFrom(3)));
  s.SetForeground(kTextColor);
  Show();
}

void ConsoleProgress::BeginStep(int row, std::string_view label) {
  platform::Screen& s = console_.screen();
  s.GotoXY(kLabelColumn, row);
  s.Write(platform::FitText(label, kLabelWidth));
  result_x_ = s.CursorX();
  result_y_ = s.CursorY();
  last_percent_ = -1;
  step_open_ = true;
  Show();
}

void ConsoleProgress::StepPercent(int percent) {
  if (percent == last_percent_) return;
  last_percent_ = percent;
  platform::Screen& s = console_.screen();
  s.GotoXY(result_x_, result_y_);
  std::string text = std::to_string(percent) + "%";
  s.Write(text);
  s.ClearToEndOfLine();
  Show();
}

void ConsoleProgress::EndStep(std::string_view result) {
  platform::Screen& s = console_.screen();
  s.GotoXY(result_x_, result_y_);
  s.Write(platform::FitText(result, ColumnsFrom(result_x_)));
  // The cursor stays right behind the result, so it must not move here.
  if (last_percent_ >= 0) s.ClearToEndOfLine();
  step_open_ = false;
  Show();
}

void ConsoleProgress::Note(std::string_view text) {
  if (next_note_row_ > kLastNoteRow) return;
  platform::Screen& s = console_.screen();
  int x = s.CursorX(), y = s.CursorY();
  s.GotoXY(kNoteColumn, next_note_row_);
  // A note ends at the screen's edge; nothing stands beside it.
  s.Write(text.substr(0, ColumnsFrom(kNoteColumn)));
  ++next_note_row_;
  s.GotoXY(x, y);
  Show();
}

void ConsoleProgress::ConfigError(std::string_view message) {
  platform::Screen& s = console_.screen();
  s.Clear();
  s.SetAttr(platform::MakeAttr(kErrorColor, 0));
  Show();
  Sound(1000, 50);
  s.GotoXY(kConfigErrorColumn, 5);
  s.Write(platform::FitText(message, ColumnsFrom(kConfigErrorColumn)));
  Show();
  Sound(1000, 50);
}

void ConsoleProgress::Failed() {
  platform::Screen& s = console_.screen();
  if (step_open_) {
    s.GotoXY(result_x_, result_y_);
    s.SetForeground(kErrorColor);
    s.Write(platform::FitText(texts_[platform::Text::kTallierFailed], ColumnsFrom(result_x_)));
    s.ClearToEndOfLine();
    s.SetForeground(kTextColor);
  }
  // The error report follows on the line below everything shown.
  s.GotoXY(1, std::min(next_note_row_, kLastNoteRow + 1));
  Show();
}

}  // namespace tallier
