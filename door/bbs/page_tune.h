// The page tune file (the BBS's PAGE.RA format): DOS text lines, each
// stripped of blanks and tabs and upper-cased before it is looked at.
//
//   TONE <hz> <hundredths>   a tone
//   WAIT <hundredths>        a pause (a second number is ignored)
//
// Numbers are decimal, separated by blanks; after the first number a ';'
// starts a comment; a number that does not convert, or is missing, is 0.
// Every other line is skipped at once, except that a skipped last line is a
// pause of 25 hundredths. After the last line the tune starts over.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kit {

struct TuneStep {
  enum Kind { kTone, kWait, kSkip } kind = kSkip;
  int hz = 0;
  int hundredths = 0;
  bool operator==(const TuneStep&) const = default;
};

TuneStep ParseTuneLine(std::string_view line);

// The steps of one pass through the file, the closing pause of a skipped
// last line included. A pass that would take no time at all (an empty file,
// only zero durations) gets the 25 hundredths too, so that playing it waits
// instead of spinning.
std::vector<TuneStep> TunePass(std::string_view file_text);

// The steps of the built-in signal: 600, 800 and 1000 Hz, 30 hundredths each.
std::vector<TuneStep> BuiltinSignal();

// Where the tune is: `name` stripped of blanks, as it stands when absolute,
// else relative to the start directory, the BBS system directory and the
// program directory in that order; then PAGE.RA in the system directory.
// Empty when none of them opens (the built-in signal plays).
std::string FindTuneFile(std::string_view name, const std::string& start_dir,
                         const std::string& system_dir, const std::string& program_dir);

}  // namespace kit
