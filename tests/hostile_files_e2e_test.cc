// The built programs with each of their files replaced by something that is
// no file of theirs: a FIFO, a device that never ends, a link to a device,
// a directory, a socket, and a regular file far larger than the format. Each
// run ends in bounded time with its usual message and exit code, and every
// node is what it was afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process.h"
#include "testing/sample_home.h"
#include "testing/special_files.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::AllNodeKinds;
using testing_support::MakeNode;
using testing_support::NodeIntact;
using testing_support::NodeKind;
using testing_support::NodeKindName;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

const std::string kBin = KONVERSO_BINARY_DIR;

struct Finished {
  int status = -1;  // as testing_support::WaitChild has it
  std::string err;
};

// Runs `argv` in `dir` without a controlling terminal, stdin a pipe that
// stays open (a caller who neither types nor hangs up), stdout and stderr
// in files; killed after ten seconds.
Finished RunProgram(const std::string& dir, const std::vector<std::string>& argv) {
  int in[2];
  if (pipe(in) != 0) return {};
  const std::string out_path = dir + "/.out", err_path = dir + "/.err";
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(120);
    dup2(in[0], 0);
    dup2(out, 1);
    dup2(err, 2);
    close(in[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(121);
  }
  close(in[0]);
  Finished f;
  f.status = testing_support::WaitChild(pid, std::chrono::seconds(10));
  close(in[1]);
  f.err = ReadFileBytes(err_path);
  return f;
}

// What a file turns into for one case: a node, or a regular file of valid
// content followed by more than any reader takes.
void Replace(const std::string& path, std::optional<NodeKind> kind, bool* made) {
  if (kind) {
    std::filesystem::remove(path);
    *made = MakeNode(path, *kind);
    return;
  }
  std::string bytes = std::filesystem::exists(path) ? ReadFileBytes(path) : "";
  bytes.resize(bytes.size() + (24 << 20), ';');
  WriteFileBytes(path, bytes);
  *made = true;
}

std::vector<std::optional<NodeKind>> Kinds() {
  std::vector<std::optional<NodeKind>> kinds(AllNodeKinds().begin(), AllNodeKinds().end());
  kinds.push_back(std::nullopt);  // oversized
  return kinds;
}

std::string KindName(const std::optional<NodeKind>& kind) {
  return kind ? NodeKindName(*kind) : "oversized file";
}

struct Expect {
  int node_exit;          // exit code when the file is a node
  std::string node_text;  // found in stderr or the system log then
  int oversized_exit;     // exit code for the oversized file
};

// The door on the sample configuration, its caller given no time: it reads
// every start-up file, writes the first lines of the chat log and the
// system log, and then ends on the time limit.
TEST(HostileFilesEndToEnd, DoorOnEachOfItsStartUpFiles) {
  struct Case {
    std::string file;
    Expect expect;
    std::string dropfile = "DOOR32.SYS";
  } cases[] = {
      {"KONVERSO.CFG", {0, "Lesefehler bei Datei KONVERSO.CFG", 0}},
      {"MAKROS.CFG", {0, "Lesefehler bei Datei MAKROS.CFG", 0}},
      {"PICTURES.CFG", {0, "Lesefehler bei Datei PICTURES.CFG", 0}},
      {"templates/TEMPLATE.CTL", {0, "Lesefehler bei Datei TEMPLATE.CTL", 0}},
      {"RADU.INI", {0, "RADU.INI: cannot be read", 0}},
      {"DOOR32.SYS", {2, "drop file", 2}},
      {"DOOR.SYS", {2, "drop file", 2}, "DOOR.SYS"},
      {"CHAT.STA", {5, "CHAT.STA", 0}},
      {"CHAT.LOG", {5, "CHAT.LOG: ", 0}},
      {"SYSTEM.LOG", {5, "SYSTEM.LOG: ", 0}},
  };
  for (const Case& c : cases) {
    for (const std::optional<NodeKind>& kind : Kinds()) {
      SCOPED_TRACE(c.file + " as " + KindName(kind));
      testing_support::SampleHome sample;
      const TempDir& home = sample.dir;
      // No minutes left: the run ends at its first wait.
      std::string drop = ReadFileBytes(home.File("DOOR32.SYS"));
      size_t at = 0;
      for (int line = 1; line < 9; ++line) at = drop.find('\n', at) + 1;
      drop.replace(at, drop.find('\r', at) - at, "0");
      WriteFileBytes(home.File("DOOR32.SYS"), drop);
      WriteFileBytes(home.File("DOOR.SYS"), ReadFileBytes(std::string(KONVERSO_SOURCE_DIR) +
                                                          "/testing/fuzz_seeds/DOOR.SYS"));
      bool made = false;
      Replace(home.File(c.file), kind, &made);
      if (!made) GTEST_SKIP() << "cannot make a " << KindName(kind);
      const Finished f = RunProgram(home.path(), {kBin + "/konverso", "--home", home.path() + "/",
                                                  "--dropfile", home.File(c.dropfile), "--stdio"});
      const std::string log = std::filesystem::is_regular_file(home.File("SYSTEM.LOG"))
                                  ? ReadFileBytes(home.File("SYSTEM.LOG"))
                                  : "";
      if (kind) {
        EXPECT_EQ(f.status, c.expect.node_exit) << f.err << log;
        EXPECT_TRUE(f.err.find(c.expect.node_text) != std::string::npos ||
                    log.find(c.expect.node_text) != std::string::npos)
            << f.err << log;
        EXPECT_TRUE(NodeIntact(home.File(c.file), *kind));
      } else {
        EXPECT_EQ(f.status, c.expect.oversized_exit) << f.err << log;
      }
    }
  }
}

// The files the door only shows or plays, on the sysop's console in local
// mode: the page screen and the page tune, the chat screen's background, a
// picture, the help and the statistics screens. One that is no file is not
// there; one far too large is shown up to a cap; either way the run goes
// on as usual and ends with the sysop's Esc.
TEST(HostileFilesEndToEnd, DoorOnEachFileItShows) {
  const std::string files[] = {"templates/PAGE.ANS", "sound/PAGE.TUN", "templates/CHAT1.ANS",
                               "ansi/HALLO.ANS",     "ansi/HELP.ANS",  "ansi/CHATSTAT.ANS"};
  for (const std::string& file : files) {
    for (const std::optional<NodeKind>& kind : Kinds()) {
      SCOPED_TRACE(file + " as " + KindName(kind));
      testing_support::SampleHome sample;
      const TempDir& home = sample.dir;
      bool made = false;
      Replace(home.File(file), kind, &made);
      if (!made) GTEST_SKIP() << "cannot make a " << KindName(kind);
      testing_support::TmuxSession sysop(
          kBin + "/konverso --home " + home.path() + "/ --dropfile DOOR32.SYS", home.path(), 80,
          27);
      // The kit's status line: the door has started (the page screen's
      // prompt stands in PAGE.ANS, which may not be there).
      ASSERT_TRUE(sysop.WaitFor("min left"));
      sysop.TypeText("Hallo");
      sysop.SendKey("Enter");
      ASSERT_TRUE(sysop.WaitFor("Press C to Chat"));
      sysop.SendKey("c");
      ASSERT_TRUE(sysop.WaitFor("Sysop-Chat"));
      // The picture stands a moment (or not at all, when its file is not
      // one) and the chat screen comes back; keys typed meanwhile are
      // dropped, so a word is typed until the chat shows it.
      sysop.SendKey("C-F1");
      ASSERT_TRUE(sysop.TypeUntilShown("zq"));
      // The help and the statistics stand without the chat's title until a key.
      for (const char* key : {"M-h", "M-s"}) {
        sysop.SendKey(key);
        ASSERT_TRUE(sysop.WaitUntilGone("Sysop-Chat")) << key;
        sysop.SendKey("x");
        ASSERT_TRUE(sysop.WaitFor("Sysop-Chat")) << key;
      }
      ASSERT_TRUE(sysop.TypeUntilShown("Ende"));
      sysop.SendKey("Escape");
      EXPECT_EQ(sysop.WaitExit(0, std::chrono::seconds(15)), 0);
      if (kind) {
        EXPECT_TRUE(NodeIntact(home.File(file), *kind));
      }
    }
  }
}

TEST(HostileFilesEndToEnd, TallierOnEachOfItsFiles) {
  struct Case {
    std::string file;
    std::string config;  // extra CHATSTAT.CFG lines
    Expect expect;
  } cases[] = {
      {"CHATSTAT.CFG", "", {5, "CHATSTAT.CFG", 0}},
      {"CHATSTAT.DAT", "", {5, "CHATSTAT.DAT", 100}},
      {"CHAT.LOG", "", {0, "Logdatei nicht lesbar", 0}},
      {"CHAT.LOG", "LOESCHE   =   J\r\n", {5, "CHAT.LOG", 0}},
      {"STAT.ANS", "", {5, "STAT.ANS", 0}},
  };
  for (const Case& c : cases) {
    for (const std::optional<NodeKind>& kind : Kinds()) {
      SCOPED_TRACE(c.file + " " + c.config + " as " + KindName(kind));
      TempDir dir;
      WriteFileBytes(
          dir.File("CHATSTAT.CFG"),
          "LOGFILE   =   CHAT.LOG\r\nMAKEANSI  =   J\r\nANSIFILE  =   STAT.ANS\r\n" + c.config);
      WriteFileBytes(dir.File("CHAT.LOG"), "");
      bool made = false;
      Replace(dir.File(c.file), kind, &made);
      if (!made) GTEST_SKIP() << "cannot make a " << KindName(kind);
      const auto size = kind ? 0 : std::filesystem::file_size(dir.File(c.file));
      const Finished f = RunProgram(dir.path(), {kBin + "/tallier"});
      if (kind) {
        EXPECT_EQ(f.status, c.expect.node_exit) << f.err;
        EXPECT_NE((f.err + ReadFileBytes(dir.File(".out"))).find(c.expect.node_text),
                  std::string::npos)
            << f.err;
        EXPECT_TRUE(NodeIntact(dir.File(c.file), *kind));
      } else {
        EXPECT_EQ(f.status, c.expect.oversized_exit) << f.err;
        // A file refused for its size is left as it was.
        if (c.expect.oversized_exit != 0) {
          EXPECT_NE(f.err.find(c.file), std::string::npos) << f.err;
          EXPECT_EQ(std::filesystem::file_size(dir.File(c.file)), size);
        }
      }
    }
  }
}

// layouter needs a terminal: it runs under tmux.
TEST(HostileFilesEndToEnd, LayouterOnItsTemplateFile) {
  for (const std::optional<NodeKind>& kind : Kinds()) {
    SCOPED_TRACE(KindName(kind));
    TempDir dir;
    WriteFileBytes(dir.File("TEMPLATE.CTL"), std::string(49 * 50, '\0'));
    bool made = false;
    Replace(dir.File("TEMPLATE.CTL"), kind, &made);
    if (!made) GTEST_SKIP() << "cannot make a " << KindName(kind);
    testing_support::TmuxSession term(kBin + "/layouter 2>.err; echo exit=$?; sleep 30", dir.path(),
                                      80, 25);
    if (kind) {
      EXPECT_TRUE(term.WaitFor("exit=5"));
      EXPECT_NE(ReadFileBytes(dir.File(".err")).find("TEMPLATE.CTL"), std::string::npos);
      EXPECT_TRUE(NodeIntact(dir.File("TEMPLATE.CTL"), *kind));
    } else {
      // The records up to the cap are there to edit; Ctrl-C ends unsaved.
      ASSERT_TRUE(term.WaitFor("EXiT AND SAVE"));
      term.SendKey("C-c");
      EXPECT_TRUE(term.WaitFor("exit="));
    }
  }
}

}  // namespace
