/*
 * Loads the settings from the program directory, reads the messages file they name into memory
 * under a shared lock, has the bytes parsed and prints the resulting messages on stdout. Warnings
 * from the settings are printed first and do not stop the run. An absent file counts as "no
 * messages" and gives 0, while another open error or a read error gives 1.
 */
#include "door/app/messages_command.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "door/bbs/kit_settings.h"
#include "door/bbs/page_message.h"
#include "platform/error_line.h"
#include "platform/files.h"
#include "platform/read_file.h"

namespace door {

int RunMessagesCommand(const std::string& program_dir) {
  std::vector<std::string> warnings;
  const kit::KitSettings settings = kit::ReadSettings(program_dir, &warnings);
  for (const std::string& w : warnings) platform::PrintErrorLine("konverso", w);
  const std::string& path = settings.messages_file;
  // A door appending now finishes its message first.
  const platform::UniqueFd fd = platform::OpenSharedLocked(path);
  if (!fd.valid()) {
    if (errno == ENOENT) {
      std::printf("no messages (%s is not there yet)\n", path.c_str());
      return 0;
    }
    platform::PrintErrorLine("konverso", path + ": " + platform::ErrorText(errno));
    return 1;
  }
  std::string contents;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    // A read broken off by a signal has delivered nothing, so it is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      platform::PrintErrorLine("konverso", path + ": " + platform::ErrorText(errno));
      return 1;
    }
    if (n == 0) break;
    contents.append(buf, static_cast<size_t>(n));
  }
  const std::vector<kit::PageMessage> messages = kit::ParsePageMessages(contents);
  if (messages.empty()) std::printf("no messages in %s\n", path.c_str());
  for (size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) std::fputs("\n", stdout);
    std::fputs(kit::ShowPageMessage(messages[i]).c_str(), stdout);
  }
  // stdout is usually buffered, so a failed write, on a full disk for example, may show only at
  // this flush.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace door
