#include "door/console/console_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "door/attach/console_dir.h"
#include "door/bbs/kit_options.h"
#include "door/bbs/tone_sink.h"
#include "door/console/console_connect.h"
#include "door/console/console_list.h"
#include "door/console/console_session.h"
#include "door/console/console_wait.h"
#include "platform/cp437.h"

namespace console {
namespace {

constexpr const char* kUsage =
    "usage: konverso --console [NODE] [--wait] [--home DIR] [--charset utf8|cp437]";

struct Options {
  int node = 0;
  bool wait = false;
  std::string home;
};

void Say(const std::string& line) {
  const std::string text = "konverso: " + line + "\n";
  (void)!::write(2, text.data(), text.size());
}

// Without control bytes: the door's words are the door's, not commands.
std::string Plain(std::string text) { return platform::MaskControls(std::move(text)); }

bool Parse(int argc, char** argv, Options* o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--console") {
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(argv[i + 1], &end, 10);
        if (*end != '\0' || errno != 0 || n < 1 || n > 9999) {
          Say(std::string("--console wants a node from 1 to 9999, not \"") + argv[i + 1] + "\"");
          return false;
        }
        o->node = static_cast<int>(n);
        ++i;
      }
    } else if (a == "--wait") {
      o->wait = true;
    } else if (a == "--home" && i + 1 < argc && argv[i + 1][0] != '\0') {
      o->home = argv[++i];
    } else if (a == "--charset" && i + 1 < argc) {
      // For a terminal whose locale says nothing true of it.
      const std::string v = argv[++i];
      if (v == "utf8" || v == "utf-8") {
        SetTerminalCharset(platform::Charset::kUtf8);
      } else if (v == "cp437") {
        SetTerminalCharset(platform::Charset::kCp437);
      } else {
        Say("--charset is utf8 or cp437, not \"" + Plain(v) + "\"");
        return false;
      }
    } else {
      Say("with --console, " + a + " is not understood");
      return false;
    }
  }
  return true;
}

int Attach(const std::string& dir, int node) {
  if (!::isatty(0) || !::isatty(1)) {
    Say("the console needs a terminal on stdin and stdout");
    return 1;
  }
  std::string reply, error;
  const int fd = ConnectConsole(kit::ConsoleSocketPath(dir, node),
                                HelloFor(kit::ConsoleHello::Request::kAttach, 1), &reply, &error);
  if (fd < 0) {
    Say("node " + std::to_string(node) + " in " + dir + ": " + error);
    return 1;
  }
  if (reply != "OK") {
    ::close(fd);
    Say("node " + std::to_string(node) + ": " +
        Plain(reply.starts_with("REFUSED ") ? "refused: " + reply.substr(8) : reply));
    return 1;
  }
  std::unique_ptr<kit::ToneSink> tones = kit::MakeSoundCardToneSink(
      std::make_unique<kit::BellToneSink>([] { (void)!::write(1, "\a", 1); }));
  const SessionEnd end = RunSession(fd, 0, 1, tones.get());
  tones.reset();
  ::close(fd);
  Say("node " + std::to_string(node) + ": " + Plain(end.why));
  return 0;
}

}  // namespace

bool IsConsoleCommand(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--console") == 0) return true;
  return false;
}

int RunConsoleCommand(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, &o)) {
    (void)!::write(2, kUsage, std::strlen(kUsage));
    (void)!::write(2, "\n", 1);
    return kit::kBadCommandLine;
  }
  std::string dir, error;
  std::vector<std::string> warnings;
  const bool found = FindConsoleDir(o.home, &dir, &error, &warnings);
  for (const std::string& w : warnings) Say(w);
  if (!found) {
    Say(error);
    return 1;
  }
  if (o.wait && !MayWaitThere(o.home, dir, &error)) {
    Say(error);
    return 1;
  }
  if (o.wait) {
    const std::string where = o.node > 0 ? "node " + std::to_string(o.node) : "any node";
    const std::string hello = "Waiting for a page on " + where + " (console directory " + dir +
                              "); Ctrl-C ends the wait.\n";
    (void)!::write(1, hello.data(), hello.size());
    kit::ConsoleStatus status;
    const int node = WaitForPage(dir, o.node, 1, &status, &error);
    if (node < 0) {
      Say(error);
      return 1;
    }
    DoorEntry d;
    d.node = node;
    d.answered = true;
    d.status = status;
    const std::string ring = "\a" + DescribeDoor(d, TerminalCharset(), std::time(nullptr)) + "\n";
    (void)!::write(1, ring.data(), ring.size());
    return Attach(dir, node);
  }
  if (o.node > 0) return Attach(dir, o.node);
  std::vector<DoorEntry> doors;
  if (!ListDoors(dir, &doors, &error)) {
    Say(error);
    return 1;
  }
  if (doors.empty()) {
    struct stat st;
    const std::string none =
        "No door waits for a console in " + dir +
        (::stat(dir.c_str(), &st) == 0
             ? std::string(".\n")
             : std::string(": there is no such directory yet (a door makes it when it starts "
                           "without a console).\n"));
    (void)!::write(1, none.data(), none.size());
    return 0;
  }
  // A door that refuses this user is a failure a script must see.
  bool refused = false;
  for (const DoorEntry& d : doors) {
    const std::string line = DescribeListedDoor(d, TerminalCharset(), std::time(nullptr)) + "\n";
    (void)!::write(1, line.data(), line.size());
    refused |= d.problem.starts_with("refused");
  }
  return refused ? 1 : 0;
}

}  // namespace console
