// PlainProgress: the run's labels and results as plain lines, for output
// that is not a terminal. No escape sequences and no control bytes: a
// control byte in a text (a file name from the configuration) is shown as
// its CP437 glyph in UTF-8, or as "?" in CP437.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/charset.h"
#include "platform/texts.h"
#include "tallier/progress.h"

namespace tallier {

class PlainProgress : public Progress {
 public:
  using Sink = std::function<void(std::string_view)>;
  // `errors`, when given, takes the line of a run that cannot be done (a
  // cron job's mail, not its log); else it goes to `sink` with the rest.
  PlainProgress(Sink sink, platform::Charset charset, Sink errors = nullptr,
                const platform::Texts& texts = platform::BuiltinTexts())
      : sink_(std::move(sink)), errors_(std::move(errors)), charset_(charset), texts_(texts) {}

  void Title(std::string_view text) override { Line(text); }
  void BeginStep(int row, std::string_view label) override;
  void StepPercent(int) override {}
  void EndStep(std::string_view result) override;
  void Note(std::string_view text) override;
  void ConfigError(std::string_view message) override;
  void Failed() override;

 private:
  void Line(std::string_view cp437, const Sink* to = nullptr);

  Sink sink_;
  Sink errors_;
  platform::Charset charset_;
  const platform::Texts& texts_;
  bool step_open_ = false;
  std::string label_;
  std::vector<std::string> held_notes_;  // notes during a step follow its line
};

}  // namespace tallier
