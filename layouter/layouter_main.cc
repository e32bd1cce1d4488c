// layouter: edits TEMPLATE.CTL in the current directory on the terminal.
#include <signal.h>

#include <memory>

#include "layouter/editor.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/error_line.h"
#include "platform/texts.h"

namespace {

constexpr platform::ProgramInfo kInfo{
    "layouter", "1.0", "usage: layouter [--help | --version]",
    "Edits the chat door's templates in TEMPLATE.CTL of the current directory\n"
    "on a terminal of at least 80x25: arrow keys choose a field, Enter types a\n"
    "value, EXiT AND SAVE writes all 50 templates back and ends. Its texts come\n"
    "from TEXTS.LNG in the current directory when there is one.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (auto code = platform::NoArgumentCommandLine(argc, argv, kInfo)) return *code;
  // A save past a file-size limit fails with EFBIG, a write fault that
  // leaves TEMPLATE.CTL as it was, instead of ending the editor by SIGXFSZ
  // with the terminal raw.
  signal(SIGXFSZ, SIG_IGN);
  // The language file's problems are said once the screen is gone again,
  // where they stay readable; the editor runs on with the built-in text for
  // each of them.
  const platform::TextsRead texts = platform::ReadToolTexts("");
  struct SayProblems {
    const platform::TextsRead& texts;
    ~SayProblems() {
      for (const std::string& p : platform::ProblemsInShort(texts, platform::kToolTextsFileName))
        platform::PrintErrorLine("layouter", p);
    }
  } say_problems{texts};
  std::unique_ptr<platform::Console> console;
  try {
    console = platform::OpenTerminalConsole();
    layouter::Editor editor(*console, "", texts.texts);
    editor.Run();
    console.reset();
    return 0;
  } catch (const platform::IoError& error) {
    // The terminal is restored before the line is printed, so it stays
    // readable below the screen.
    console.reset();
    platform::ReportIoError("layouter", error);
    return error.exit_code();
  } catch (const platform::ProgramEnd& end) {
    console.reset();
    platform::PrintErrorLine("layouter", std::string(end.what()) + "; nothing was saved");
    return end.exit_code();
  }
}
