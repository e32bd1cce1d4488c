/*
 * Turns the --console command line into one of four actions: print the status as JSON, list the
 * doors, attach to a node, or wait for a page and then attach. Parse settles which one before any
 * directory or socket is touched. The actions other than JSON then share one console directory and
 * one door owner, both found from --home. Attach is the common end of the direct and the waiting
 * path. Errors are printed through Say and give exit code 1, except for a wrong command line,
 * which brings its own code.
 */
#include "door/console/console_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "door/attach/console_connect.h"
#include "door/attach/console_dir.h"
#include "door/attach/console_protocol.h"
#include "door/bbs/tone_sink.h"
#include "door/console/console_json.h"
#include "door/console/console_list.h"
#include "door/console/console_session.h"
#include "door/console/console_terminal.h"
#include "door/console/console_wait.h"
#include "platform/command_line.h"
#include "platform/cp437.h"
#include "platform/error_line.h"
#include "platform/program_end.h"

namespace console {
namespace {

constexpr const char* kUsage =
    "usage: konverso --console [NODE] [--wait] [--watch] [--home DIR] [--charset utf8|cp437]\n"
    "       konverso --console --json [--home DIR]";

// Node 0 means that no node was named, which works as a marker because Parse accepts 1 to 9999. An
// empty home likewise means that --home was not given.
struct Options {
  int node = 0;
  bool wait = false;
  bool watch = false;
  bool json = false;
  std::string home;
};

void Say(const std::string& line) { platform::PrintErrorLine("konverso", line); }

// Without control bytes: the door's words are the door's, not commands.
std::string Plain(const std::string& text) { return kit::ShownText(text, TerminalCharset()); }

// A wrong command line throws ProgramEnd in the door's own words.
Options Parse(int argc, char** argv) {
  platform::OptionReader args(argc, argv, kUsage);
  Options o;
  while (args.More()) {
    const std::string a = args.Next();
    if (a == "--console") {
      // The node is optional: "--console 3" sets 3, while a bare "--console" leaves 0 and so leads
      // to the list or to a wait for any node.
      if (args.ValueFollows()) o.node = args.NumberValue(a, 1, 9999);
    } else if (a == "--wait") {
      o.wait = true;
    } else if (a == "--watch") {
      o.watch = true;
    } else if (a == "--json") {
      o.json = true;
    } else if (a == "--home") {
      o.home = args.Value(a);
      // An empty directory has to be refused here, since later code reads an empty home as "no
      // --home" and would quietly use the default directory.
      if (o.home.empty()) args.Bad("--home wants a directory");
    } else if (a == "--charset") {
      // For a terminal whose locale says nothing true of it.
      const std::string v = args.Value(a);
      if (v == "utf8" || v == "utf-8") {
        // The charset is not kept in Options but set for the whole run, because the hello and the
        // printed texts ask TerminalCharset() for it.
        SetTerminalCharset(platform::Charset::kUtf8);
      } else if (v == "cp437") {
        SetTerminalCharset(platform::Charset::kCp437);
      } else {
        args.Bad("--charset is utf8 or cp437, not \"" + v + "\"");
      }
    } else if (a.size() > 1 && a[0] == '-') {
      args.Unknown(a);
    } else {
      args.Bad("with --console, " + a + " is not understood");
    }
  }
  // Combinations are checked after the loop, so the order of the options does not matter: "--json
  // --wait" and "--wait --json" are both refused.
  if (o.json && (o.wait || o.watch || o.node > 0))
    args.Bad("--json prints every node's status; it takes no node, --wait or --watch");
  // With --wait the page itself supplies the node, so "--wait --watch" passes while "--watch"
  // alone does not.
  if (o.watch && !o.wait && o.node == 0) args.Bad("--watch wants the node to watch");
  return o;
}

// Connects to the node's socket, runs the session on the terminal and reports why it ended.
// Returns 1 when no session came about; once one has run the result is 0, whatever ended it.
int Attach(const std::string& dir, uid_t doors_user, int node, TypedAhead typed_ahead, bool watch) {
  // The session reads descriptor 0 and writes descriptor 1, so both must be terminals; a pipe on
  // either is refused before connecting.
  if (!::isatty(0) || !::isatty(1)) {
    Say("the console needs a terminal on stdin and stdout");
    return 1;
  }
  std::string error;
  kit::ConsoleClient client(
      HelloFor(watch ? kit::ConsoleHello::Request::kSpy : kit::ConsoleHello::Request::kAttach, 1));
  kit::ConsoleEvent answer;
  const platform::UniqueFd fd =
      ConnectClient(kit::ConsoleSocketPath(dir, node), doors_user, &client, &answer, &error);
  if (!fd.valid()) {
    Say("node " + std::to_string(node) + " in " + dir + ": " + error);
    return 1;
  }
  // A connection alone is not enough: the door may answer with something other than acceptance,
  // and its text is then shown as the reason.
  if (answer.kind != kit::ConsoleEvent::Kind::kAnswered) {
    Say("node " + std::to_string(node) + ": " + Plain(answer.text));
    return 1;
  }
  std::unique_ptr<kit::ToneSink> tones = kit::MakeSoundCardToneSink(
      std::make_unique<kit::BellToneSink>([] { (void)!::write(1, "\a", 1); }));
  const SessionEnd end = RunSession(fd.get(), client, 0, 1, tones.get(), typed_ahead);
  // The tone sink is destroyed before the closing line is printed, so it no longer exists when the
  // terminal goes back to plain messages.
  tones.reset();
  Say("node " + std::to_string(node) + ": " + Plain(end.why));
  return 0;
}

}  // namespace

bool IsConsoleCommand(int argc, char** argv) {
  return platform::HasArgument(argc, argv, "--console");
}

int RunConsoleCommand(int argc, char** argv) {
  Options o;
  try {
    o = Parse(argc, argv);
  } catch (const platform::ProgramEnd& e) {
    Say(e.what());
    return e.exit_code();
  }
  // Handled before the directory search below, as PrintNodeStatuses is given --home itself.
  if (o.json) return PrintNodeStatuses(o.home);
  std::string dir, error;
  uid_t doors_user = 0;
  if (!kit::FindConsoleDirOrSay(o.home, &dir, &doors_user)) return 1;
  // Asked before the wait begins, so a user who may not attach learns it now and not when the
  // first page comes.
  if (o.wait && !kit::MayWaitThere(o.home, dir, &error)) {
    Say(error);
    return 1;
  }
  if (o.wait) {
    const std::string where = o.node > 0 ? "node " + std::to_string(o.node) : "any node";
    const std::string hello = "Waiting for a page on " + where + " (console directory " + dir +
                              "); Ctrl-C ends the wait.\n";
    (void)!::write(1, hello.data(), hello.size());
    kit::ConsoleStatus status;
    const int node = WaitForPage(dir, doors_user, o.node, 1, &status, &error);
    if (node < 0) {
      Say(error);
      return 1;
    }
    // No listing was made on this path, so the entry is filled by hand from the page's node and
    // status, to be described in one line like a door.
    DoorEntry d;
    d.node = node;
    d.answered = true;
    d.status = status;
    const std::string ring = "\a" + DescribeDoor(d, TerminalCharset(), std::time(nullptr)) + "\n";
    (void)!::write(1, ring.data(), ring.size());
    // The keys typed while it waited were not for this page.
    return Attach(dir, doors_user, node, TypedAhead::kDropped, o.watch);
  }
  // Here the user named the node, so keys typed while the connection is made are kept for its
  // session.
  if (o.node > 0) return Attach(dir, doors_user, o.node, TypedAhead::kKept, o.watch);
  std::vector<DoorEntry> doors;
  if (!ListDoors(dir, doors_user, &doors, &error)) {
    Say(error);
    return 1;
  }
  if (doors.empty()) {
    // The directory is looked at only to word the message; finding no door is a normal result and
    // returns 0.
    struct stat st;
    const std::string none =
        "No door waits for a console in " + dir +
        (::stat(dir.c_str(), &st) == 0
             ? std::string(".\n")
             : std::string(": there is no such directory yet (a door makes it when it starts "
                           "without a console).\n"));
    // The door may have another program directory, and with it another
    // console directory: say where this one came from.
    const std::string hint =
        o.home.empty()
            ? "Without --home this is the console directory of " + kit::ProgramDir(o.home) +
                  " (where konverso lies); a door that runs with --home DIR is "
                  "found with konverso --console --home DIR.\n"
            : std::string();
    (void)!::write(1, none.data(), none.size());
    (void)!::write(1, hint.data(), hint.size());
    return 0;
  }
  // A door that refuses this user is a failure a script must see.
  bool refused = false;
  // A refusal does not stop the loop: the remaining doors are still listed, and the exit code is
  // decided afterwards.
  for (const DoorEntry& d : doors) {
    const std::string line = DescribeListedDoor(d, TerminalCharset(), std::time(nullptr)) + "\n";
    (void)!::write(1, line.data(), line.size());
    refused |= d.refused;
  }
  return refused ? 1 : 0;
}

}  // namespace console
