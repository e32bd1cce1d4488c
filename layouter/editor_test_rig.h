// A layouter run on a memory console in a temporary directory: keys are
// scripted, the screen's cells and TEMPLATE.CTL on disk are checked.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "common/template_record.h"
#include "layouter/editor.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/memory_console.h"
#include "platform/program_end.h"
#include "platform/screen.h"
#include "testing/temp_dir.h"

namespace layouter {

// Keys as the keyboard gives them: the arrows are extended keys.
inline const std::string kUp("\0H", 2);
inline const std::string kDown("\0P", 2);
inline const std::string kEnterKey = "\r";

inline std::string Repeat(const std::string& keys, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += keys;
  return out;
}

// From field 1 to EXiT AND SAVE and Enter.
inline const std::string kSaveFromField1 = kUp + kEnterKey;

// A record numbered `number` whose 17 numbers count up from `base`.
inline common::TemplateRecord MakeRecord(int number, int base, const std::string& name = "") {
  common::TemplateRecord r;
  r.Number = static_cast<int16_t>(number);
  int16_t v = static_cast<int16_t>(base);
  for (int16_t* f :
       {&r.SysopMinX, &r.SysopMaxX, &r.SysopMinY, &r.SysopMaxY, &r.UserMinX, &r.UserMaxX,
        &r.UserMinY, &r.UserMaxY, &r.Background, &r.ColorUpper, &r.ColorLower, &r.ColorDigits,
        &r.ColorOther, &r.SysopNameX, &r.SysopNameY, &r.UserNameX, &r.UserNameY}) {
    *f = v++;
  }
  r.AnsiFile = name;
  // As a record read from a file holds it: the name's bytes in place.
  return common::DecodeTemplateRecord(common::EncodeTemplateRecord(r));
}

// A memory console whose keys come in steps: when a step's keys are used up,
// its check runs while the editor waits for the next key, so the screen and
// the editor show the state that key meets.
class StepConsole : public platform::MemoryConsole {
 public:
  void Then(const std::string& keys, std::function<void()> check) {
    Step step;
    for (size_t i = 0; i < keys.size(); ++i) {
      auto ch = static_cast<uint8_t>(keys[i]);
      if (ch == 0 && i + 1 < keys.size()) {
        step.keys.push_back(platform::Key{0, static_cast<uint8_t>(keys[++i])});
      } else {
        step.keys.push_back(platform::Key{ch, 0});
      }
    }
    step.check = std::move(check);
    steps_.push_back(std::move(step));
  }

  platform::Key ReadKey() override {
    Flush();
    for (;;) {
      if (steps_.empty()) throw platform::ProgramEnd(1, "end of input");
      Step& step = steps_.front();
      if (next_ < step.keys.size()) return step.keys[next_++];
      std::function<void()> check = std::move(step.check);
      steps_.pop_front();
      next_ = 0;
      if (check) check();
    }
  }

  // Steps with keys not yet read or a check not yet run.
  size_t StepsLeft() const {
    size_t left = 0;
    for (size_t i = 0; i < steps_.size(); ++i) {
      size_t read = i == 0 ? next_ : 0;
      if (steps_[i].keys.size() > read || steps_[i].check) ++left;
    }
    return left;
  }

 private:
  struct Step {
    std::vector<platform::Key> keys;
    std::function<void()> check;
  };
  std::deque<Step> steps_;
  size_t next_ = 0;
};

class EditorRig : public ::testing::Test {
 protected:
  std::string FilePath() const { return dir_.File("TEMPLATE.CTL"); }
  void WriteFile(const std::string& bytes) { testing_support::WriteFileBytes(FilePath(), bytes); }
  std::string ReadFile() const { return testing_support::ReadFileBytes(FilePath()); }

  // Keys for the editor, then a check of what they led to.
  void Then(const std::string& keys, std::function<void()> check = {}) {
    console_.Then(keys, std::move(check));
  }

  // Runs the editor through the steps; true when it saved and ended, false
  // when the keys ran out first. An I/O error is thrown on.
  bool Run() {
    try {
      editor_.Run();
    } catch (const platform::IoError&) {
      throw;
    } catch (const platform::ProgramEnd&) {
      return false;
    }
    EXPECT_EQ(console_.StepsLeft(), 0u)
        << "the editor saved before every key was read and check run";
    return true;
  }

  // Record `number` (1-based) of the saved file.
  common::TemplateRecord SavedRecord(int number) const {
    std::string bytes = ReadFile();
    size_t at = static_cast<size_t>(number - 1) * common::kTemplateRecordSize;
    if (bytes.size() < at + common::kTemplateRecordSize) {
      ADD_FAILURE() << "no record " << number;
      return {};
    }
    return common::DecodeTemplateRecord(
        std::string_view(bytes).substr(at, common::kTemplateRecordSize));
  }

  const platform::Screen& screen() { return console_.screen(); }
  // `count` characters of row y from column x.
  std::string Text(int x, int y, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += static_cast<char>(screen().At(x + i, y).ch);
    return out;
  }
  uint8_t AttrAt(int x, int y) { return screen().At(x, y).attr; }

  testing_support::TempDir dir_;
  StepConsole console_;
  Editor editor_{console_, dir_.path()};
};

}  // namespace layouter
