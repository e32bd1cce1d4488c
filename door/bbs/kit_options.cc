// The kit's options on the command line; everything else is the door's.
//
//   konverso [D] [--home DIR] [--dropfile FILE]
//            [--stdio | --socket FD | --listen [HOST:]PORT |
//             --connect [HOST:]PORT | --local]
//            [--node N] [--charset cp437|utf8]
//   konverso --init DIR [--user NAME] [--language de|en]
//   konverso --messages [--home DIR]
//   konverso --help | --version
// konverso --console [NODE] [--wait] is read by door/console before these.
#include "door/bbs/kit_options.h"

#include <cstdio>
#include <string>

#include "platform/command_line.h"
#include "platform/program_end.h"

namespace kit {
namespace {

// Used twice: handed to the option reader, and printed ahead of the longer text by --help. An
// option added to the parser needs its place both here and in kHelp.
constexpr const char* kUsage =
    "usage: konverso [D] [--home DIR] [--dropfile FILE] [--node N]\n"
    "                [--stdio | --socket FD | --listen [HOST:]PORT |\n"
    "                 --connect [HOST:]PORT | --local]\n"
    "                [--charset cp437|utf8]\n"
    "       konverso --init DIR [--user NAME] [--language de|en]\n"
    "       konverso --check [--home DIR]\n"
    "       konverso --messages [--home DIR]\n"
    "       konverso --console [NODE] [--wait] [--home DIR] [--charset utf8|cp437]\n"
    "       konverso --web [ADDR:]PORT [--home DIR] [--new-token]\n"
    "       konverso --web --pair [NAME] | --list-browsers | --forget NAME\n"
    "                [--home DIR]\n"
    "       konverso --help | --version";

constexpr const char* kHelp =
    "A chat between the sysop and one caller, started by the BBS as a door.\n"
    "  D                  the chat at once, without paging the sysop first\n"
    "  --home DIR         the program directory (KONVERSO.CFG, RADU.INI, ...);\n"
    "                     default: the directory of the program\n"
    "  --dropfile FILE    the BBS's DOOR32.SYS, DOOR.SYS or DORINFOn.DEF\n"
    "  --stdio            the caller on stdin and stdout\n"
    "  --socket FD        the caller on an inherited telnet socket\n"
    "  --listen [HOST:]PORT  waits for one telnet caller (127.0.0.1 unless HOST)\n"
    "  --connect [HOST:]PORT  connects to the BBS, which passes the caller there\n"
    "                     (this machine unless HOST)\n"
    "  --local            no caller: every key is the sysop's\n"
    "  --node N           the node number (default: drop file, then RADU.INI)\n"
    "  --charset cp437|utf8  the caller's terminal (default: RADU.INI, cp437)\n"
    "  --init DIR         a new program directory from the samples, no door run\n"
    "  --user NAME        with --init (as root): the directory becomes NAME's\n"
    "  --language de|en   with --init: the texts callers and sysop read, in TEXTS.LNG\n"
    "  --check            checks the program directory: what the door reads and\n"
    "                     writes, one line each; exit 0 when nothing is an error\n"
    "  --messages         prints the messages callers left when nobody answered\n"
    "  --console [NODE]   the sysop's console for doors that run without one: the\n"
    "                     list, or attached to NODE; --wait: until a door pages\n"
    "  --web [ADDR:]PORT  the sysop's console in a browser, on 127.0.0.1 unless\n"
    "                     ADDR; --new-token: a new secret, every browser forgotten\n"
    "  --pair [NAME]      with --web: a link that pairs one more browser (as NAME)\n"
    "  --list-browsers, --forget NAME  with --web: the paired browsers\n"
    "  -h, --help         this text; --version: the version\n";

// The package version is joined in by the preprocessor, so the macro must expand to a string
// literal. Answer prints the text as it is, and the line end therefore belongs to it.
constexpr const char* kVersion = "konverso 1.9 (konverso package " KONVERSO_PACKAGE_VERSION ")\n";

// What was asked for instead of a door run goes to stdout; the program then
// ends without a word more.
[[noreturn]] void Answer(const std::string& text) {
  // fputs and not printf, so a percent sign in a text would be printed as it stands.
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  // Thrown, not returned, so the option loop ends here: arguments after --help or --version are
  // not looked at.
  throw platform::ProgramEnd(0, "");
}

}  // namespace

// Goes through the arguments once from left to right, then checks which of them may stand
// together. Options are matched by their exact text, and what is neither an option nor an option's
// value goes to door_args in the order given. In the checks at the end an empty text means that
// the option was not given, which is why the loop refuses empty values for the directory, the user
// and the language.
KitOptions ParseKitOptions(int argc, char** argv, std::vector<std::string>* door_args) {
  platform::OptionReader args(argc, argv, kUsage);
  KitOptions o;
  bool line_given = false;
  // Each option that chooses the caller's line comes through here before its value is read. A
  // second one is refused even when it repeats the first, as in "--stdio --stdio".
  auto set_line = [&](KitOptions::Line line, const std::string& option) {
    if (line_given) args.Bad(option + ": only one of --stdio, --socket, --listen and --local");
    line_given = true;
    o.line = line;
  };
  while (args.More()) {
    const std::string a = args.Next();
    if (a == "--init") {
      o.init_dir = args.Value(a);
      // An empty argument can come from an unset shell variable in quotes. Let through, it would
      // look later as if --init had not been given.
      if (o.init_dir.empty()) args.Bad("--init wants a directory");
    } else if (a == "--user") {
      o.init_user = args.Value(a);
      if (o.init_user.empty()) args.Bad("--user wants a user's name");
    } else if (a == "--language") {
      o.init_language = args.Value(a);
      if (o.init_language != "de" && o.init_language != "en")
        args.Bad("--language is de or en, not \"" + o.init_language + "\"");
    } else if (a == "--check") {
      o.check = true;
    } else if (a == "--messages") {
      o.messages = true;
    } else if (a == "--help" || a == "-h") {
      Answer(std::string(kUsage) + "\n" + kHelp);
    } else if (a == "--version") {
      Answer(kVersion);
    } else if (a == "--home") {
      o.home = args.Value(a);
      if (o.home.empty()) args.Bad("--home wants a directory");
    } else if (a == "--dropfile") {
      o.dropfile = args.Value(a);
      if (o.dropfile.empty()) args.Bad("--dropfile wants a file");
    } else if (a == "--stdio") {
      set_line(KitOptions::Line::kStdio, a);
    } else if (a == "--local") {
      set_line(KitOptions::Line::kLocal, a);
    } else if (a == "--socket") {
      set_line(KitOptions::Line::kSocket, a);
      // Descriptors from 0 up to 1048576 are taken. Whether the number is an open socket is not
      // checked here.
      o.socket_fd = args.NumberValue(a, 0, 1 << 20);
    } else if (a == "--listen") {
      set_line(KitOptions::Line::kListen, a);
      o.listen = args.Value(a);
      const size_t colon = o.listen.rfind(':');
      // Called for its check alone. The text stays unsplit in o.listen, so whoever uses it has to
      // part host and port again. Port 0 is allowed, with which the system picks a free port.
      args.Number(a, colon == std::string::npos ? o.listen : o.listen.substr(colon + 1), 0, 65535);
      // Catches ":2323", where the colon is there but nothing stands before it.
      if (colon != std::string::npos && colon == 0) args.Bad("--listen: an empty host");
    } else if (a == "--connect") {
      set_line(KitOptions::Line::kConnect, a);
      o.connect = args.Value(a);
      const size_t colon = o.connect.rfind(':');
      // The same split as for --listen, but from 1 on, as there is no connecting to port 0.
      args.Number(a, colon == std::string::npos ? o.connect : o.connect.substr(colon + 1), 1,
                  65535);
      if (colon != std::string::npos && colon == 0) args.Bad("--connect: an empty host");
    } else if (a == "--node") {
      // Starts at 1, so 0 cannot be asked for as a node.
      o.node = args.NumberValue(a, 1, 9999);
    } else if (a == "--charset") {
      const std::string v = args.Value(a);
      if (v == "cp437")
        o.charset = KitOptions::CallerCharset::kCp437;
      else if (v == "utf8" || v == "utf-8")
        o.charset = KitOptions::CallerCharset::kUtf8;
      else
        args.Bad("--charset is cp437 or utf8, not \"" + v + "\"");
    } else if (a.size() > 1 && a[0] == '-') {
      // Only texts longer than one character get here, so a lone "-" goes to the door as an
      // argument of its own.
      args.Unknown(a);
    } else {
      door_args->push_back(a);
    }
  }
  if (!o.init_user.empty() && o.init_dir.empty()) args.Bad("--user NAME goes with --init DIR only");
  if (!o.init_language.empty() && o.init_dir.empty())
    args.Bad("--language goes with --init DIR only");
  // Counts arguments so that options without a check of their own are caught too. The program's
  // name, --init and DIR make 3, and --user and --language add 2 each: "--init d --user x" makes 5
  // and passes, "--init d --stdio" makes 4 and is refused. An option that is allowed here later
  // must be added to the sum.
  if (!o.init_dir.empty() && argc != 3 + 2 * !o.init_user.empty() + 2 * !o.init_language.empty())
    args.Bad("--init DIR takes no other arguments but --user NAME and --language de|en");
  // The same count: 2 for the program's name and --check, 4 with --home DIR. "--check --messages"
  // makes 3 and is refused here.
  if (o.check && (argc != 2 + 2 * !o.home.empty())) args.Bad("--check takes only --home DIR");
  if (o.messages && (argc != 2 + 2 * !o.home.empty())) args.Bad("--messages takes only --home DIR");
  return o;
}

}  // namespace kit
