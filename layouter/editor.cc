#include "layouter/editor.h"

#include <cstdio>
#include <utility>

#include "layouter/field_entry.h"
#include "layouter/field_table.h"
#include "platform/dosfs.h"
#include "platform/files.h"

namespace layouter {
namespace {

constexpr int kBarWidth = 79;
constexpr int kNumberColumn = 3;
constexpr uint8_t kUpByte = 'H';    // the Up arrow's scan code, or a typed H
constexpr uint8_t kDownByte = 'P';  // the Down arrow's scan code, or a typed P
constexpr uint8_t kEnter = 13;

std::string Centred(std::string_view whole, int width) {
  const std::string text = platform::FitText(whole, static_cast<size_t>(width));
  int left = (width - static_cast<int>(text.size())) / 2;
  std::string line(static_cast<size_t>(left), ' ');
  line += text;
  line.resize(static_cast<size_t>(width), ' ');
  return line;
}

}  // namespace

std::string TwoDigitText(int16_t v) {
  std::string text = std::to_string(static_cast<uint16_t>(v));
  return text.size() == 1 ? "0" + text : text;
}

Editor::Editor(platform::Console& console, std::string dir, const platform::Texts& texts)
    : console_(console), screen_(console.screen()), dir_(std::move(dir)), texts_(texts) {}

void Editor::Run() {
  screen_.SetBackground(kBlack);
  screen_.Clear();
  screen_.SetForeground(kWhite);
  DrawBanner();
  // The banner stays in view should the file be missing.
  console_.Flush();

  try {
    std::string path = TemplateFilePath(dir_);
    platform::RemoveStaleTemporaries(path);  // left by a save that was killed
    ReadTemplateFile(path, table_);
    editor_template_ = 1;

    selected_field_ = 1;
    DrawBanner();
    ShowValues();
    std::string pending;  // the scan code of an extended key, taken by the next pass
    for (;;) {
      ShowFieldHelp(screen_, selected_field_, texts_);
      ShowTemplateNumber();
      uint8_t byte;
      if (!pending.empty()) {
        byte = static_cast<uint8_t>(pending.front());
        pending.clear();
      } else {
        platform::Key key = console_.ReadKey();
        byte = key.ch;
        if (key.extended()) pending.assign(1, static_cast<char>(key.scan));
      }
      if (!HandleByte(byte)) break;
    }

    WriteTemplateFile(path, table_);
  } catch (const platform::IoError&) {
    // The run ends with the error's line below the screen; the key line
    // would name keys that no longer do anything, and on a terminal of 25
    // rows the line and the shell's prompt would land on it.
    screen_.SetAttr(kBlackAttr);
    screen_.GotoXY(1, platform::kScreenRows);
    screen_.Write(std::string(kBarWidth, ' '));
    throw;
  }
  console_.Flush();
}

bool Editor::HandleByte(uint8_t byte) {
  if (byte == kUpByte) {
    selected_field_ = selected_field_ == 1 ? kFieldCount : selected_field_ - 1;
  } else if (byte == kDownByte) {
    selected_field_ = selected_field_ == kFieldCount ? 1 : selected_field_ + 1;
  } else if (byte == kEnter) {
    if (selected_field_ == kExitAndSaveField) return false;
    EnterField();
  }
  return true;
}

void Editor::EnterField() {
  common::TemplateRecord& entry = table_[editor_template_];
  int row = FieldRow(selected_field_);
  if (selected_field_ == kLastTemplateField) {
    if (editor_template_ > 1) {
      --editor_template_;
      ShowValues();
    }
  } else if (selected_field_ == kNextTemplateField) {
    if (editor_template_ < kEditorTemplates) {
      ++editor_template_;
      ShowValues();
    }
  } else if (selected_field_ == kAnsiFileField) {
    screen_.SetAttr(platform::MakeAttr(kYellow, kBlue));
    entry.AnsiFile = ReadNameEntry(console_, kValueColumn, row, common::kAnsiFileMax);
    // What stood behind an earlier, longer name is not kept in the record.
    entry.ansi_bytes.fill(0);
  } else {
    screen_.SetAttr(platform::MakeAttr(kYellow, kBlue));
    entry.*Field(selected_field_).value = ReadNumberEntry(console_, kValueColumn, row);
  }
}

void Editor::DrawBanner() {
  screen_.SetAttr(platform::MakeAttr(kWhite, kBlue));
  screen_.GotoXY(1, 1);
  screen_.Write(Centred(texts_[platform::Text::kLayouterTitle], kBarWidth));
  screen_.GotoXY(1, platform::kScreenRows);
  screen_.Write(Centred(texts_[platform::Text::kLayouterKeys], kBarWidth));
}

void Editor::ShowValues() {
  const common::TemplateRecord& entry = table_[editor_template_];
  screen_.SetAttr(platform::MakeAttr(kYellow, kBlue));
  for (int k = 1; k <= kFieldCount; ++k) {
    const EditorField& field = Field(k);
    int row = FieldRow(k);
    if (k == kAnsiFileField) {
      screen_.GotoXY(kValueColumn, row);
      screen_.RepeatChar(' ', static_cast<int>(common::kAnsiFileMax));
      screen_.GotoXY(kValueColumn, row);
      screen_.Write(entry.AnsiFile);
    } else if (field.value != nullptr) {
      // Blanked first, so a shorter value leaves no digit of a longer one.
      screen_.SetAttr(kBlackAttr);
      screen_.GotoXY(kValueColumn, row);
      screen_.RepeatChar(' ', kNumberColumns);
      screen_.SetAttr(platform::MakeAttr(kYellow, kBlue));
      screen_.GotoXY(kValueColumn, row);
      screen_.Write(TwoDigitText(entry.*field.value));
    }
  }
}

void Editor::ShowTemplateNumber() {
  screen_.SetAttr(platform::MakeAttr(kYellow, kBlue));
  screen_.GotoXY(kNumberColumn, 1);
  screen_.Write("  ");
  screen_.GotoXY(kNumberColumn, 1);
  screen_.Write(std::to_string(editor_template_));
}

}  // namespace layouter
