#include "door/core/fatal.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "door/core/log_lines.h"
#include "platform/dosfs.h"
#include "platform/read_file.h"
#include "platform/texts.h"

namespace door {
namespace {

// Why `path` cannot be read, asked again of the system: the readers only
// know that it failed, and the sysop needs the reason to mend it.
int WhyUnreadable(const std::string& path) {
  return platform::OpenRegularFile(path).valid() ? EIO : errno;
}

// "/srv/bbs/chat/templates/template.ctl: No such file or directory (error
// 2)": a relative name is shown from the directory the door runs in,
// which is where it was looked for.
std::string UnreadableLine(const std::string& path, int err) {
  std::error_code ec;
  std::filesystem::path shown = std::filesystem::absolute(path, ec);
  if (ec) shown = path;
  return shown.lexically_normal().string() + ": " + platform::ErrorText(err) + " (error " +
         std::to_string(platform::DosErrorForPath(path, err)) + ")";
}

}  // namespace

void StopAtStartup(DoorState& state, std::string_view log_text, std::string_view screen_text,
                   std::string detail, int exit_code) {
  state.kit.DoorSystemLog(std::string(kLogPrefix) + std::string(log_text));
  state.kit.DoorSystemLog(kRunAbortLine);
  state.kit.DoorClearScreen();
  // A translation longer than the row is cut where it shows, not wrapped.
  const std::string shown = platform::FitText(screen_text, platform::kScreenCols - 1);
  state.kit.DoorWriteLine(shown);
  state.kit.CallerLine(shown);
  throw StartupStop(exit_code, std::string(screen_text), std::move(detail));
}

void FatalReadError(DoorState& state, std::string_view fileName, const std::string& path) {
  const std::string name(fileName);
  const std::string resolved = platform::ResolveDosPath(path);
  const int err = WhyUnreadable(resolved);
  StopAtStartup(state, "Lesefehler bei Datei " + name + " !!!",
                state.kit.DoorTexts().Format(platform::Text::kFatalReadError, {{"file", name}}),
                UnreadableLine(resolved, err), platform::DosErrorForPath(resolved, err));
}

}  // namespace door
