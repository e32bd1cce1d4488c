// The three programs' command lines, as a sysop or a script types them:
// --help and --version answer on stdout, anything unknown is one line and
// the usage on stderr with exit code 2, and none of it starts a run; the
// console's listing names what keeps it from finding a door.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

struct Finished {
  int status = -1;
  std::string out, err;
};

// Runs a built program in `dir`, stdout and stderr in files, stdin on
// /dev/null.
Finished RunProgram(const TempDir& dir, const std::string& program, std::vector<std::string> args) {
  const std::string path = std::string(KONVERSO_BINARY_DIR) + "/" + program;
  const std::string out_path = dir.File(".out"), err_path = dir.File(".err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || ::chdir(dir.path().c_str()) != 0) ::_exit(120);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(path.c_str(), argv.data());
    ::_exit(121);
  }
  Finished f;
  int status = 0;
  ::waitpid(pid, &status, 0);
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.out = ReadFileBytes(out_path);
  f.err = ReadFileBytes(err_path);
  ::unlink(out_path.c_str());
  ::unlink(err_path.c_str());
  return f;
}

int Lines(const std::string& text) {
  int n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST(CommandLineEndToEnd, TheManualPagesNameThePackageAndItsVersion) {
  for (const char* page : {"konverso.1", "konverso.5", "layouter.1", "tallier.1"}) {
    const std::string text = ReadFileBytes(std::string(KONVERSO_SOURCE_DIR) + "/man/" + page);
    EXPECT_NE(text.find("\n.Os konverso " KONVERSO_PACKAGE_VERSION "\n"), std::string::npos)
        << page;
  }
}

TEST(CommandLineEndToEnd, HelpVersionAndUnknownOptionsOfAllThreePrograms) {
  for (const std::string program : {"konverso", "layouter", "tallier"}) {
    SCOPED_TRACE(program);
    TempDir dir;
    // konverso's program directory is this one: a door run would write its
    // SYSTEM.LOG here, a layouter or tallier run would look for its files.
    std::vector<std::string> home;
    if (program == "konverso") home = {"--home", dir.path()};
    const std::string usage = "usage: " + program;
    std::string help_text;
    for (const std::string help : {"--help", "-h"}) {
      std::vector<std::string> args = home;
      args.push_back(help);
      const Finished f = RunProgram(dir, program, args);
      EXPECT_EQ(f.status, 0) << help;
      EXPECT_EQ(f.out.substr(0, usage.size()), usage) << help;
      EXPECT_GT(Lines(f.out), 2) << help;
      EXPECT_EQ(f.err, "") << help;
      help_text = f.out;
    }
    // Every line of the help fits an 80-column terminal.
    std::istringstream help_lines(help_text);
    for (std::string line; std::getline(help_lines, line);) {
      EXPECT_LE(line.size(), 80u) << line;
    }
    const Finished version = RunProgram(dir, program, {"--version"});
    EXPECT_EQ(version.status, 0);
    // The program's own version, then the package's, which the manual
    // pages' footers name too.
    const std::string package = "(konverso package " KONVERSO_PACKAGE_VERSION ")";
    EXPECT_EQ(version.out.substr(0, program.size() + 1), program + " ");
    EXPECT_TRUE(version.out.ends_with(" " + package + "\n")) << version.out;
    EXPECT_EQ(Lines(version.out), 1);

    const Finished bad = RunProgram(dir, program, {"--frobnicate"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err.substr(0, bad.err.find('\n')), program + ": unknown option --frobnicate");
    // Then the usage lines that open the help, and nothing more.
    const std::string rest = bad.err.substr(bad.err.find('\n') + 1);
    EXPECT_EQ(rest.substr(0, usage.size()), usage);
    EXPECT_EQ(help_text.substr(0, rest.size()), rest);
    EXPECT_LT(Lines(rest), Lines(help_text)) << bad.err;

    if (program == "konverso") {
      // --console's options are worded as the door's, each with its usage line.
      const struct {
        std::vector<std::string> args;
        std::string first_line;
      } console_cases[] = {
          {{"--console", "--frobnicate"}, "konverso: unknown option --frobnicate"},
          {{"--console", "--charset", "latin1"},
           "konverso: --charset is utf8 or cp437, not \"latin1\""},
          {{"--console", "--home"}, "konverso: --home wants a value"},
          {{"--console", "--home", ""}, "konverso: --home wants a directory"},
          {{"--console", "0"}, "konverso: --console wants a number from 1 to 9999, not \"0\""},
          {{"--console", "1x", "--wait"},
           "konverso: --console wants a number from 1 to 9999, not \"1x\""},
          {{"--console", "1", "2"}, "konverso: with --console, 2 is not understood"},
          {{"--console", "--charset", "\x1b[2J"},
           "konverso: --charset is utf8 or cp437, not \"?[2J\""},
          {{"--console", "--watch"}, "konverso: --watch wants the node to watch"},
          {{"--console", "1", "--json"},
           "konverso: --json prints every node's status; it takes no node, --wait or --watch"},
      };
      for (const auto& c : console_cases) {
        const Finished console = RunProgram(dir, program, c.args);
        EXPECT_EQ(console.status, 2) << c.first_line;
        EXPECT_EQ(console.out, "") << c.first_line;
        EXPECT_EQ(console.err, c.first_line +
                                   "\nusage: konverso --console [NODE] [--wait] [--watch] "
                                   "[--home DIR] [--charset utf8|cp437]\n"
                                   "       konverso --console --json [--home DIR]\n");
      }
    }

    EXPECT_NE(::access(dir.File("SYSTEM.LOG").c_str(), F_OK), 0) << "a door run started";
    EXPECT_NE(::access(dir.File("CHATSTAT.DAT").c_str(), F_OK), 0) << "a tallier run started";
  }
}

TEST(CommandLineEndToEnd, ConsoleListingSaysWhyItFindsNoDoor) {
  TempDir dir;
  testing_support::WriteFileBytes(dir.File("file"), "");
  const std::string home = dir.File("chat");
  ::mkdir(home.c_str(), 0755);
  auto console_dir = [&](const std::string& where, const std::string& more = "") {
    testing_support::WriteFileBytes(home + "/RADU.INI", "[console]\ndir = " + where + "\n" + more);
  };
  struct Case {
    std::string home;
    bool needs_root;  // to give a directory to another user
    std::function<void()> set_up;
    int status;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {dir.File("missing"), false, [] {}, 1, "",
       "konverso: the program directory " + dir.File("missing") + " does not exist\n"},
      {dir.File("file"), false, [] {}, 1, "",
       "konverso: the program directory " + dir.File("file") + " is no directory\n"},
      {home, false, [&] { console_dir(dir.File("console")); }, 0,
       "No door waits for a console in " + dir.File("console") +
           ": there is no such directory yet (a door makes it when it starts without a "
           "console).\n",
       ""},
      {home, false, [&] { console_dir(dir.File("file")); }, 1, "",
       "konverso: the console directory " + dir.File("file") +
           " cannot be read: Not a directory\n"},
      {home, false,
       [&] {
         console_dir(dir.File("console"), "[bbs]\nnode = many\n");
         ::mkdir(dir.File("console").c_str(), 0700);
       },
       0, "No door waits for a console in " + dir.File("console") + ".\n",
       "konverso: RADU.INI: [bbs] node = many is not a number from 1 to 9999; the default is "
       "kept.\n"},
      // Without --home: the console directory of konverso's own directory,
      // and how to name the door's.
      {"", false, [] {}, 0,
       "No door waits for a console in " KONVERSO_BINARY_DIR
       "/console: there is no such directory yet (a door makes it when it starts without "
       "a console).\nWithout --home this is the console directory of " KONVERSO_BINARY_DIR
       "/ (where konverso lies); a door that runs with --home DIR is found with konverso "
       "--console --home DIR.\n",
       ""},
      // The default directory in the program directory, made by another
      // than its owner: a false door could wait there.
      {home, true,
       [&] {
         ::unlink((home + "/RADU.INI").c_str());
         ::mkdir((home + "/console").c_str(), 0700);
         (void)!::chown((home + "/console").c_str(), 65534, 65534);
       },
       1, "",
       "konverso: the console directory " + home +
           "/console belongs to nobody (uid 65534), not to " +
           "root (uid 0), who owns the program directory; no door of it "
           "uses it\n"},
  };
  for (const Case& c : cases) {
    if (c.needs_root && ::getuid() != 0) continue;
    c.set_up();
    SCOPED_TRACE(c.err + c.out);
    std::vector<std::string> args = {"--console"};
    if (!c.home.empty()) args.insert(args.end(), {"--home", c.home});
    const Finished f = RunProgram(dir, "konverso", args);
    EXPECT_EQ(f.status, c.status);
    EXPECT_EQ(f.out, c.out);
    EXPECT_EQ(f.err, c.err);
  }
}

// A BBS that cannot be reached: the door says why and takes no caller.
TEST(CommandLineEndToEnd, ADoorThatCannotConnectBackSaysWhy) {
  TempDir dir;
  const std::string home = dir.File("chat");
  ASSERT_EQ(RunProgram(dir, "konverso", {"--init", home}).status, 0);
  const std::string closed = std::to_string(testing_support::FreeLocalPort());
  struct Case {
    std::string where, err;
  } cases[] = {
      {closed, "cannot connect to " + closed + ": Connection refused"},
      {"nosuch.invalid:2323", "cannot connect to nosuch.invalid:2323: "},
  };
  for (const Case& c : cases) {
    const Finished f = RunProgram(dir, "konverso", {"D", "--home", home, "--connect", c.where});
    EXPECT_EQ(f.status, 1) << c.where;
    EXPECT_EQ(f.err.rfind("konverso: The door cannot start: " + c.err, 0), 0u) << f.err;
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(std::count(f.err.begin(), f.err.end(), '\n'), 1) << f.err;
  }
}

// A misspelt RADU.INI as each command that reads it says so: every warning
// once, with the file named once.
TEST(CommandLineEndToEnd, RaduIniWarningsAreSaidOnceByEachCommand) {
  TempDir dir;
  const std::string home = dir.File("chat");
  ASSERT_EQ(RunProgram(dir, "konverso", {"--init", home}).status, 0);
  testing_support::WriteFileBytes(
      home + "/RADU.INI", ReadFileBytes(home + "/RADU.INI") +
                              "\n[paging]\nmode = allways\n[consol]\ndir = " + dir.File("console") +
                              "\nallow_users = sam\n");
  const std::string mode =
      "RADU.INI: [paging] mode = allways is not one of always, never, hours (did you mean "
      "always?); the default is kept.";
  const std::string section =
      "RADU.INI: unknown section [consol], its settings are ignored (did you mean [console]?).";
  struct Case {
    std::vector<std::string> args;
    std::string prefix;  // in front of each warning
    bool on_stderr;
  } cases[] = {
      {{"--check", "--home", home}, "warning: ", false},
      {{"--console", "--home", home}, "konverso: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Finished f = RunProgram(dir, "konverso", c.args);
    const std::string& said = c.on_stderr ? f.err : f.out;
    for (const std::string& w : {mode, section}) {
      const size_t at = said.find(c.prefix + w + "\n");
      EXPECT_NE(at, std::string::npos) << said;
      EXPECT_EQ(said.find(w, at + c.prefix.size() + 1), std::string::npos) << said;
    }
    EXPECT_EQ(said.find("RADU.INI: RADU.INI"), std::string::npos) << said;
  }
  // A console that waits for a page says them once before it waits.
  testing_support::TmuxSession wait(
      std::string(KONVERSO_BINARY_DIR) + "/konverso --console --wait --home " + home, dir.path(),
      200, 20);
  ASSERT_TRUE(wait.WaitFor("Waiting for a page"));
  std::vector<std::string> rows = wait.Capture();
  rows.erase(std::find_if(rows.begin(), rows.end(),
                          [](const std::string& r) { return r.starts_with("Waiting"); }),
             rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"konverso: " + mode, "konverso: " + section}));
}

}  // namespace
