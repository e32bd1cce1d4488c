/*
 * Finds a page tune file and turns its text into steps to play. TunePass takes the text line by
 * line, lets ParseTuneLine classify each line and keeps the tones and pauses; it works on text and
 * opens no file itself. FindTuneFile is separate and returns only a path, or an empty string, for
 * which BuiltinSignal has the steps to play instead.
 */
#include "door/bbs/page_tune.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/cp437.h"
#include "platform/decimal.h"
#include "platform/dosfs.h"
#include "platform/read_file.h"
#include "platform/text_encoding.h"

namespace kit {
namespace {

constexpr int kSkippedLastLinePause = 25;
// The longest step, 655.35 seconds; a longer one that still fits an int is shortened to this, not
// dropped.
constexpr int kMaxHundredths = 65535;
constexpr int kMaxHz = 20000;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Strip(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Takes the token off the front of rest, so calls in a row give the tokens in order. With only
// blanks left it returns an empty token, which Number turns into 0.
std::string_view NextToken(std::string_view& rest) {
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  size_t n = 0;
  while (n < rest.size() && !IsBlank(rest[n])) ++n;
  std::string_view tok = rest.substr(0, n);
  rest.remove_prefix(n);
  return tok;
}

// A decimal integer with an optional sign; anything else is 0. Values are
// clamped to [0, max]: a negative frequency or duration plays as nothing.
int Number(std::string_view tok, int max) {
  int v = 0;
  // A number too large for int does not convert and gives 0, while one that fits is clamped: as a
  // frequency, 99999999999 becomes 0 but 30000 becomes 20000.
  if (!platform::ParseDecimal(tok, INT_MIN, INT_MAX, &v, platform::PlusSign::kTaken)) return 0;
  return std::clamp(v, 0, max);
}

// Only a regular file is a tune: a directory would open and read as nothing
// (silence instead of the next place to look), a FIFO would block the door.
bool Opens(const std::string& path) { return platform::OpenRegularFile(path).valid(); }

}  // namespace

TuneStep ParseTuneLine(std::string_view raw) {
  // Owns the upper-cased text; the views below point into it, so it must live until the numbers
  // are read.
  const std::string line = platform::UpperCP437(Strip(raw));
  std::string_view view(line);
  TuneStep step;
  int max_first = 0;
  // The space is part of the keyword, so "TONES 1 2" and a bare "TONE" stay kSkip, and so does
  // TONE followed by a tab.
  if (view.substr(0, 5) == "TONE ") {
    step.kind = TuneStep::kTone;
    max_first = kMaxHz;
  } else if (view.substr(0, 5) == "WAIT ") {
    step.kind = TuneStep::kWait;
    max_first = kMaxHundredths;
  } else {
    return step;
  }
  std::string_view rest = view.substr(5);
  const int first = Number(NextToken(rest), max_first);
  // Cuts the comment only after the first number has been taken: "TONE 440 10;comment" leaves "
  // 10". Without a ';' find returns npos and the rest stays whole.
  rest = rest.substr(0, rest.find(';'));
  if (step.kind == TuneStep::kTone) {
    step.hz = first;
    step.hundredths = Number(NextToken(rest), kMaxHundredths);
  } else {
    step.hundredths = first;
  }
  return step;
}

std::vector<TuneStep> TunePass(std::string_view text) {
  std::vector<TuneStep> steps;
  std::string line;
  bool last_skipped = false;
  long total = 0;
  platform::SkipUtf8Bom(text);
  while (platform::NextLine(text, line)) {
    TuneStep s = ParseTuneLine(line);
    // Overwritten by each line, so after the loop it speaks of the last line alone; an empty last
    // line counts as skipped.
    last_skipped = s.kind == TuneStep::kSkip;
    if (!last_skipped) {
      total += s.hundredths;
      steps.push_back(s);
    }
  }
  // One test for both cases, so a pass gets at most one added pause. It also keeps the result from
  // being empty, since without steps the total is 0.
  if (last_skipped || total == 0) steps.push_back({TuneStep::kWait, 0, kSkippedLastLinePause});
  return steps;
}

std::vector<TuneStep> BuiltinSignal() {
  return {{TuneStep::kTone, 600, 30}, {TuneStep::kTone, 800, 30}, {TuneStep::kTone, 1000, 30}};
}

std::string FindTuneFile(std::string_view name, const std::string& start_dir,
                         const std::string& system_dir, const std::string& program_dir) {
  const std::string stripped(Strip(name));
  if (!stripped.empty()) {
    // A drive letter counts as absolute even without a slash after it. When an absolute name does
    // not open, the three directories are not tried and PAGE.RA is next.
    const bool absolute =
        stripped[0] == '/' || stripped[0] == '\\' || (stripped.size() >= 2 && stripped[1] == ':');
    if (absolute) {
      std::string path = platform::ResolveDosPath(stripped);
      if (Opens(path)) return path;
    } else {
      for (const std::string& dir : {start_dir, system_dir, program_dir}) {
        std::string path = platform::DosPathIn(dir, stripped);
        if (Opens(path)) return path;
      }
    }
  }
  std::string page_ra = platform::DosPathIn(system_dir, "PAGE.RA");
  if (Opens(page_ra)) return page_ra;
  return {};
}

}  // namespace kit
