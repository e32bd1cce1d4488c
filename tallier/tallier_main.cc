// tallier: counts the chats per caller in the door's chat log. No
// arguments but --help and --version; works in the current directory.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string_view>

#include "platform/charset.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/dosfs.h"
#include "platform/error_line.h"
#include "platform/texts.h"
#include "tallier/console_progress.h"
#include "tallier/plain_progress.h"
#include "tallier/tallier_run.h"

namespace {

void WriteStdout(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void WriteStderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

constexpr platform::ProgramInfo kInfo{
    "tallier", "0.1", "usage: tallier [--help | --version]",
    "Counts the chats per caller in the door's chat log and keeps the counts in\n"
    "CHATSTAT.DAT; empties the log and writes the statistics screen when\n"
    "CHATSTAT.CFG says so. Works in the current directory. Exit code 0, or the\n"
    "DOS error number when a file cannot be read or written (2: CHATSTAT.CFG\n"
    "is missing). Its texts come from TEXTS.LNG in the current directory when\n"
    "there is one; its problems are shown as notes.\n"};

}  // namespace

int main(int argc, char** argv) {
  if (auto code = platform::NoArgumentCommandLine(argc, argv, kInfo)) return *code;
  // Output is a report, not the work: a reader that went away must not end
  // the run halfway.
  signal(SIGPIPE, SIG_IGN);
  // A write past a file-size limit fails with EFBIG, an I/O error like a
  // full disk, instead of ending the run by SIGXFSZ.
  signal(SIGXFSZ, SIG_IGN);
  std::unique_ptr<platform::Console> console;
  if (isatty(STDOUT_FILENO)) {
    try {
      console = platform::OpenTerminalConsole();
    } catch (const platform::ProgramEnd&) {
      // No usable terminal (too small, say): plain lines still tell it all.
    }
  }
  // Its problems are notes of the run; without the file the texts are the
  // built-in ones.
  const platform::TextsRead texts = platform::ReadToolTexts("");
  std::unique_ptr<tallier::Progress> progress;
  if (console) {
    progress = std::make_unique<tallier::ConsoleProgress>(*console, texts.texts);
  } else {
    progress = std::make_unique<tallier::PlainProgress>(
        WriteStdout, platform::CharsetOfLocale().value_or(platform::Charset::kUtf8), WriteStderr,
        texts.texts);
  }

  int exit_code = 0;
  try {
    exit_code = tallier::RunTallier(*progress, "", texts);
  } catch (const platform::IoError& error) {
    progress->Failed();
    progress.reset();
    console.reset();  // the terminal is itself again before the report
    platform::ReportIoError("tallier", error);
    exit_code = error.exit_code();
  } catch (const platform::ProgramEnd& end) {
    progress.reset();
    console.reset();
    platform::PrintErrorLine("tallier", end.what());
    exit_code = end.exit_code();
  }
  return exit_code;
}
