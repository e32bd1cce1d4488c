// layouter: edits TEMPLATE.CTL in the current directory on the terminal.
#include <cstdio>
#include <memory>

#include "layouter/editor.h"
#include "platform/console.h"
#include "platform/dosfs.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    std::fprintf(stderr,
                 "usage: %s\n"
                 "Edits the chat templates in TEMPLATE.CTL of the current directory; "
                 "takes no arguments.\n",
                 argv[0]);
    return 1;
  }
  std::unique_ptr<platform::Console> console;
  try {
    console = platform::OpenTerminalConsole();
    layouter::Editor editor(*console, "");
    editor.Run();
    return 0;
  } catch (const platform::IoError& error) {
    // The terminal is restored before the line is printed, so it stays
    // readable below the screen.
    console.reset();
    platform::ReportIoError("layouter", error);
    return error.exit_code();
  } catch (const platform::ProgramEnd& end) {
    console.reset();
    std::fprintf(stderr, "layouter: %s; nothing was saved\n", end.what());
    return end.exit_code();
  }
}
