/*
 * Turns a run's steps into whole lines: a label is held until its result comes, and notes arriving
 * in between wait, so that they never split a step's line.
 */
#include "tallier/plain_progress.h"

#include "platform/cp437.h"

namespace tallier {

void PlainProgress::Line(std::string_view cp437, const Sink* to) {
  std::string out;
  if (charset_ == platform::Charset::kUtf8) {
    out = platform::Cp437ToUtf8(cp437);
  } else {
    out = platform::MaskControls(std::string(cp437));
  }
  out += '\n';
  (to != nullptr && *to ? *to : sink_)(out);
}

void PlainProgress::ConfigError(std::string_view message) { Line(message, &errors_); }

void PlainProgress::BeginStep(int, std::string_view label) {
  label_ = label;
  step_open_ = true;
}

void PlainProgress::EndStep(std::string_view result) {
  Line(label_ + std::string(result));
  step_open_ = false;
  for (const std::string& note : held_notes_) Line(note);
  held_notes_.clear();
}

void PlainProgress::Note(std::string_view text) {
  if (step_open_) {
    held_notes_.emplace_back(text);
  } else {
    Line(text);
  }
}

// Closes an open step with the failure text, which also releases its held notes; between steps it
// prints nothing.
void PlainProgress::Failed() {
  if (step_open_) EndStep(texts_[platform::Text::kTallierFailed]);
}

}  // namespace tallier
