// konverso: the door. The BBS starts it for one caller on one node.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "door/app/home_report.h"
#include "door/app/main_sequence.h"
#include "door/app/messages_command.h"
#include "door/console/console_command.h"
#include "door/core/program_setup.h"
#include "door/kit/door_kit.h"
#include "door/web/web_command.h"
#include "platform/error_line.h"
#include "platform/executable.h"
#include "platform/program_end.h"

namespace {

// The fun font's generator starts from the time of day.
uint32_t TimeOfDaySeed() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now).count();
  return static_cast<uint32_t>(us % (int64_t{86400} * 1000000));
}

// --init DIR: the samples installed with the program become a program
// directory; the door is not started.
int InitFromSamples(const std::string& dir, const std::string& user, const std::string& language) {
  const std::string exe_dir = platform::ExecutableDir();
  const std::string samples = door::FindSampleDir(exe_dir);
  if (samples.empty())
    throw platform::ProgramEnd(
        1, "--init: no sample configuration beside " + exe_dir + " (looked in ../share/konverso/)");
  const std::string home = door::InitProgramDir(samples, dir, user, language);
  std::printf("konverso: a program directory in %s%s\nstart the door with --home %s\n",
              home.c_str(), user.empty() ? "" : (", owned by " + user).c_str(), home.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit (ulimit -f, a quota) makes a write past it fail with
  // EFBIG, an I/O error like a full disk, instead of ending the door by
  // SIGXFSZ with the terminal raw and a line half-written.
  signal(SIGXFSZ, SIG_IGN);
  if (console::IsConsoleCommand(argc, argv)) return console::RunConsoleCommand(argc, argv);
  if (web::IsWebCommand(argc, argv)) return web::RunWebCommand(argc, argv);
  try {
    std::vector<std::string> args;
    kit::KitOptions options = kit::ParseKitOptions(argc, argv, &args);
    if (!options.init_dir.empty())
      return InitFromSamples(options.init_dir, options.init_user, options.init_language);
    if (options.check || options.messages) {
      std::string dir = options.home.empty() ? platform::ExecutableDir() : options.home;
      if (dir.back() != '/') dir += '/';
      return options.check ? door::RunHomeCheck(dir, !options.home.empty())
                           : door::RunMessagesCommand(dir);
    }
    kit::DoorKit kit(std::move(options));
    return door::RunDoor(kit, args, TimeOfDaySeed());
  } catch (const platform::ProgramEnd& e) {
    if (*e.what() != '\0') platform::PrintErrorLine("konverso", e.what());
    return e.exit_code();
  }
}
