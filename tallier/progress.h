// Progress: where a run of tallier reports its steps. On a terminal the
// steps stand in a fixed layout on the PC console; when standard output is
// not a terminal (cron, a BBS event) the same labels and results come as
// plain lines.
//
// Console layout: the title at column 3 of row 1 in white, each step's
// label at column 20 of its row in grey, its result right behind the label
// (the labels are 37 characters, so results start at column 57), notes
// from row 12 on.
#pragma once

#include <string_view>

namespace tallier {

class Progress {
 public:
  virtual ~Progress() = default;

  virtual void Title(std::string_view text) = 0;
  // The label of the step shown on `row` (3-10).
  virtual void BeginStep(int row, std::string_view label) = 0;
  // How far a long step is; shown behind the label until the result.
  virtual void StepPercent(int percent) = 0;
  virtual void EndStep(std::string_view result) = 0;
  // A remark that does not fit behind a label (one line of up to 77
  // characters).
  virtual void Note(std::string_view text) = 0;
  // The configuration file cannot be read: the run ends with this message.
  virtual void ConfigError(std::string_view message) = 0;
  // The run stops at an I/O error; the report follows on stderr.
  virtual void Failed() = 0;
};

}  // namespace tallier
