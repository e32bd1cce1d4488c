// ConsoleProgress: the run's fixed layout on a PC console.
#pragma once

#include "platform/console.h"
#include "platform/texts.h"
#include "tallier/progress.h"

namespace tallier {

class ConsoleProgress : public Progress {
 public:
  explicit ConsoleProgress(platform::Console& console,
                           const platform::Texts& texts = platform::BuiltinTexts())
      : console_(console), texts_(texts) {}

  void Title(std::string_view text) override;
  void BeginStep(int row, std::string_view label) override;
  void StepPercent(int percent) override;
  void EndStep(std::string_view result) override;
  void Note(std::string_view text) override;
  void ConfigError(std::string_view message) override;
  void Failed() override;

 private:
  void Show();
  void Sound(int hz, int ms);

  platform::Console& console_;
  const platform::Texts& texts_;
  // Set for good once a flush or a tone throws ProgramEnd; Show and Sound then return at once, and
  // the run goes on without a display.
  bool lost_ = false;
  int result_x_ = 0;  // where the current step's result goes
  int result_y_ = 0;
  bool step_open_ = false;
  // -1 until the open step shows a percentage; only then must EndStep clear the row behind the
  // result.
  int last_percent_ = -1;
  // Rows 12 to 24 take one note each; further notes are dropped.
  int next_note_row_ = 12;
};

}  // namespace tallier
