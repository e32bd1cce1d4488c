// The sysop's console for a door that the BBS starts without one, with real
// programs: the BBS launcher started the way a service runs (a session of
// its own, no terminal, stdin from /dev/null) or giving the door a pseudo
// terminal as its line and controlling terminal (also socat doing so), the
// real telnet client as the caller, and konverso --console in a terminal of
// its own (tmux) as the sysop, also as another user whom RADU.INI allows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "door_screens.h"
#include "testing/service.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

using testing_support::ReadFileBytes;
using testing_support::Service;
using testing_support::TempDir;
using testing_support::TmuxSession;
using testing_support::WaitForFile;

const std::string kBin = KONVERSO_BINARY_DIR;
const std::vector<std::string> kUtf8 = {"LANG=C.UTF-8"};

// A program directory from --init with a console directory beside it (or,
// as the guide has it, the default one in it) and a node directory for the
// launcher.
struct Bbs {
  enum ConsoleDir { kBeside, kDefault };
  TempDir work;
  std::string home = work.File("chat"), node = work.File("node1"), console;
  int port = testing_support::FreeLocalPort();

  explicit Bbs(ConsoleDir where = kBeside)
      : console(where == kDefault ? home + "/console" : work.File("console")) {
    ::chmod(work.path().c_str(), 0755);  // for the users who try to attach
    EXPECT_EQ(std::system((kBin + "/konverso --init " + home + " >/dev/null").c_str()), 0);
    std::filesystem::create_directory(node);
    if (where == kBeside) AddSettings("[console]\ndir = " + console + "\n");
  }
  void AddSettings(const std::string& lines) const {
    const std::string ini = ReadFileBytes(home + "/RADU.INI");
    testing_support::WriteFileBytes(home + "/RADU.INI", ini + "\n" + lines);
  }
  std::string Door(const std::string& mode) const {
    return kBin + "/bbs_launcher " + mode + " " + std::to_string(port) + " " + node + " -- " +
           kBin + "/konverso --home " + home + " --dropfile %f";
  }
  std::string Console(const std::string& args) const {
    return kBin + "/konverso --console " + args + " --home " + home;
  }
  std::string SystemLog() const { return ReadFileBytes(home + "/SYSTEM.LOG"); }
  // The real telnet client dialling in, on a UTF-8 terminal of 80x25.
  TmuxSession Caller() const {
    return TmuxSession("telnet 127.0.0.1 " + std::to_string(port), work.path(), 80, 25, kUtf8);
  }
};

using door_screens::SameScreens;

// The guide's setup: no [console] dir, so the door makes console in its
// program directory, where it outlives a reboot.
TEST(ServiceConsole, APageIsAnsweredFromAConsoleThatWaitsForIt) {
  Bbs bbs(Bbs::kDefault);
  // The alert writes what it was given, one argument a line.
  const std::string alert = bbs.work.File("alert.sh"), said = bbs.work.File("alert.out");
  testing_support::WriteFileBytes(
      alert, "#!/bin/sh\nprintf '%s\\n' \"$@\" \"$KONVERSO_REASON\" > " + said + ".tmp && mv " +
                 said + ".tmp " + said + "\n");
  ::chmod(alert.c_str(), 0755);
  bbs.AddSettings("[paging]\nalert_command = " + alert + " page\n");
  // What a shell would do with the reason, were the reason ever given to one.
  const std::string home_dir = bbs.work.File("home"), canary = home_dir + "/canary";
  std::filesystem::create_directory(home_dir);
  testing_support::WriteFileBytes(canary, "still here");
  const std::string touched = bbs.work.File("x");
  const std::string reason = "$(touch " + touched + "); rm -rf ~";

  Service bbs_service(bbs.Door("socket"), bbs.work.File("launcher.log"), home_dir);
  ASSERT_TRUE(WaitForFile(bbs.work.File("launcher.log"), "BBS: waiting for a caller"));
  TmuxSession sysop(bbs.Console("--wait"), bbs.work.path(), 80, 27, kUtf8);
  ASSERT_TRUE(sysop.WaitFor("Waiting for a page on any node"));
  TmuxSession caller = bbs.Caller();
  ASSERT_TRUE(caller.WaitFor("Enter ruft den Sysop"));
  ASSERT_TRUE(sysop.WaitFor("watching node 1: Erika Muster, other; no console attached"));
  EXPECT_EQ(sysop.Run({"display", "-p", "#{window_bell_flag}"}), "0\n");
  struct stat st {};
  ASSERT_EQ(::lstat(bbs.console.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_NE(bbs.SystemLog().find("attaches (" + bbs.console + "/node1.sock)"), std::string::npos)
      << bbs.SystemLog();

  caller.TypeText(reason);
  caller.SendKey("Enter");
  // The console rings and attaches: the page screen with the sysop's line.
  ASSERT_TRUE(sysop.WaitFor("Press C to Chat / A to Abort"));
  EXPECT_EQ(sysop.Run({"display", "-p", "#{window_bell_flag}"}), "1\n");
  EXPECT_TRUE(sysop.WaitFor("Ctrl-] detaches"));
  ASSERT_TRUE(WaitForFile(said, "page"));
  EXPECT_EQ(ReadFileBytes(said), "page\n1\nErika Muster\n" + reason + "\n" + reason + "\n");

  sysop.SendKey("c");
  ASSERT_TRUE(caller.WaitFor("KONVERSO Sysop-Chat"));
  sysop.TypeText("hallo");
  sysop.SendKey("Enter");
  ASSERT_TRUE(caller.WaitFor("hallo"));
  // Not "tach": the status line's "Ctrl-] detaches" has it.
  caller.TypeText("servus");
  ASSERT_TRUE(sysop.WaitFor("servus"));
  EXPECT_TRUE(SameScreens(caller, sysop));

  // Detached, the door goes on; attached again, the same screen.
  sysop.SendKey("C-]");
  ASSERT_TRUE(sysop.WaitFor("node 1: detached; the door goes on"));
  EXPECT_EQ(sysop.WaitExit(), 0);
  caller.SendKey("Enter");
  FILE* list = ::popen(bbs.Console("").c_str(), "r");
  char line[512] = "";
  ASSERT_NE(std::fgets(line, sizeof line, list), nullptr);
  ::pclose(list);
  EXPECT_TRUE(std::string(line).starts_with("node 1: Erika Muster, in chat since ")) << line;
  EXPECT_NE(std::string(line).find("; no console attached; door pid "), std::string::npos) << line;
  TmuxSession again(bbs.Console("1"), bbs.work.path(), 80, 27, kUtf8);
  ASSERT_TRUE(again.WaitFor("servus"));
  EXPECT_TRUE(SameScreens(caller, again));

  again.SendKey("Escape");
  EXPECT_EQ(bbs_service.Wait(std::chrono::seconds(15)), 0);
  EXPECT_TRUE(again.WaitFor("node 1: the door ended"));
  const std::string log = ReadFileBytes(bbs.home + "/CHAT.LOG");
  EXPECT_NE(log.find("S: hallo\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("U: servus\r\n"), std::string::npos) << log;
  EXPECT_NE(bbs.SystemLog().find(" detached; the door goes on without one."), std::string::npos);
  // The reason was data all the way.
  EXPECT_FALSE(std::filesystem::exists(touched));
  EXPECT_EQ(ReadFileBytes(canary), "still here");
  EXPECT_FALSE(std::filesystem::exists(bbs.console + "/node1.sock")) << "removed at the end";
}

// Keys the sysop typed while the console waited were typed at no page: a
// stray Esc (which would abort it) and letters must not act on the page
// that comes minutes later.
TEST(ServiceConsole, KeysTypedWhileWaitingDoNotActOnThePage) {
  Bbs bbs;
  Service bbs_service(bbs.Door("socket"), bbs.work.File("launcher.log"), bbs.work.path());
  ASSERT_TRUE(WaitForFile(bbs.work.File("launcher.log"), "BBS: waiting for a caller"));
  TmuxSession sysop(bbs.Console("--wait"), bbs.work.path(), 80, 27, kUtf8);
  ASSERT_TRUE(sysop.WaitFor("Waiting for a page on any node"));
  TmuxSession caller = bbs.Caller();
  ASSERT_TRUE(caller.WaitFor("Enter ruft den Sysop"));
  ASSERT_TRUE(sysop.WaitFor("watching node 1: Erika Muster, other; no console attached"));
  sysop.TypeText("ax");
  sysop.SendKey("Escape");
  ASSERT_TRUE(sysop.WaitFor("ax^["));  // the terminal has them

  caller.TypeText("Frage");
  caller.SendKey("Enter");
  ASSERT_TRUE(sysop.WaitFor("Press C to Chat / A to Abort"));
  // The page is still there to be answered.
  sysop.SendKey("c");
  ASSERT_TRUE(caller.WaitFor("KONVERSO Sysop-Chat"));
  EXPECT_EQ(bbs.SystemLog().find("aborted"), std::string::npos) << bbs.SystemLog();
  sysop.SendKey("Escape");
  EXPECT_EQ(bbs_service.Wait(std::chrono::seconds(15)), 0);
}

// A shell command's exit status, its output in *out.
int Shell(const std::string& command, std::string* out) {
  out->clear();
  FILE* p = ::popen((command + " 2>&1").c_str(), "r");
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out->append(buf, n);
  const int rc = ::pclose(p);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(ServiceConsole, AnAllowedUserWhoIsNotTheDoorsListsWaitsAndAnswers) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to be another user";
  Bbs bbs;
  bbs.AddSettings("allow_users = nobody\n");
  const std::string nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  // Before a door has opened it up, the directory is the door's user's alone.
  ASSERT_EQ(::mkdir(bbs.console.c_str(), 0700), 0);
  std::string out;
  EXPECT_EQ(Shell(nobody + bbs.Console(""), &out), 1);
  EXPECT_EQ(out, "konverso: the console directory " + bbs.console +
                     " cannot be read: Permission denied (it belongs to root (uid 0))\n");

  // The wait says so and goes on. The door that starts keeps the mode of a
  // directory it did not make and says what it lacks; the sysop opens it
  // up. (Wide, so that the line with the directory's name is one row.)
  TmuxSession sysop(nobody + bbs.Console("--wait"), bbs.work.path(), 200, 27, kUtf8);
  ASSERT_TRUE(sysop.WaitFor("Waiting for a page on any node"));
  ASSERT_TRUE(sysop.WaitFor("konverso: the console directory " + bbs.console +
                            " cannot be read: Permission denied"));
  Service bbs_service(bbs.Door("socket"), bbs.work.File("launcher.log"), bbs.work.path());
  ASSERT_TRUE(WaitForFile(bbs.work.File("launcher.log"), "BBS: waiting for a caller"));
  TmuxSession caller = bbs.Caller();
  ASSERT_TRUE(caller.WaitFor("Enter ruft den Sysop"));
  ASSERT_TRUE(WaitForFile(bbs.home + "/SYSTEM.LOG",
                          "Console: the console directory " + bbs.console +
                              " keeps its mode 0700; the users RADU.INI [console] allows need "
                              "0755 to find the doors."));
  ASSERT_EQ(::chmod(bbs.console.c_str(), 0755), 0);
  ASSERT_TRUE(sysop.WaitFor("watching node 1: Erika Muster, other; no console attached"));
  EXPECT_EQ(Shell(nobody + bbs.Console(""), &out), 0);
  EXPECT_TRUE(out.starts_with("node 1: Erika Muster, other; no console attached; door pid "))
      << out;

  caller.TypeText("Frage");
  caller.SendKey("Enter");
  ASSERT_TRUE(sysop.WaitFor("Press C to Chat / A to Abort"));
  sysop.SendKey("a");
  ASSERT_TRUE(caller.WaitFor("Sorry, der Sysop ist momentan nicht zu erreichen"));
  EXPECT_EQ(bbs_service.Wait(std::chrono::seconds(15)), 0);
  EXPECT_NE(bbs.SystemLog().find("Console: nobody (uid 65534) attached and types."),
            std::string::npos);
}

// One node, three consoles: one types, two watch (one of them another user
// whom RADU.INI allows, when the test can be one). All see the caller's
// screen; a watcher's keys reach nobody; Ctrl-T hands
// the keyboard over and the console that typed watches on.
TEST(ServiceConsole, ATypistAndTwoWatchersAndAHandOver) {
  Bbs bbs;
  const bool root = ::getuid() == 0;
  if (root) bbs.AddSettings("allow_users = nobody\n");
  const std::string other = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const passwd* pw = ::getpwuid(::getuid());
  const std::string me =
      std::string(pw != nullptr ? pw->pw_name : "?") + " (uid " + std::to_string(::getuid()) + ")";
  const std::string them = root ? "nobody (uid 65534)" : me;
  Service bbs_service(bbs.Door("socket"), bbs.work.File("launcher.log"), bbs.work.path());
  ASSERT_TRUE(WaitForFile(bbs.work.File("launcher.log"), "BBS: waiting for a caller"));
  TmuxSession caller = bbs.Caller();
  ASSERT_TRUE(caller.WaitFor("Enter ruft den Sysop"));

  TmuxSession typist(bbs.Console("1"), bbs.work.path(), 80, 27, kUtf8);
  ASSERT_TRUE(typist.WaitFor("Ctrl-] detaches"));
  TmuxSession first(bbs.Console("1 --watch"), bbs.work.path(), 80, 27, kUtf8);
  TmuxSession second(other + bbs.Console("1 --watch"), bbs.work.path(), 80, 27, kUtf8);
  for (TmuxSession* w : {&first, &second})
    ASSERT_TRUE(w->WaitFor("Watching node 1: Ctrl-T takes the keyboard, Ctrl-] detaches"));
  EXPECT_TRUE(WaitForFile(bbs.home + "/node1.json", "\"consoles\":3,"));

  caller.TypeText("Frage");
  caller.SendKey("Enter");
  // The sysop's own line is over the page on every console alike.
  for (TmuxSession* s : {&typist, &first, &second})
    ASSERT_TRUE(s->WaitFor("Press C to Chat / A to Abort"));
  for (TmuxSession* w : {&first, &second}) EXPECT_TRUE(SameScreens(typist, *w));
  typist.SendKey("c");
  ASSERT_TRUE(caller.WaitFor("KONVERSO Sysop-Chat"));
  // The watcher's letters go nowhere; its Ctrl-T after them takes the
  // keyboard, so they were long dropped once its status line shows.
  first.TypeText("zzz");
  first.SendKey("C-t");
  ASSERT_TRUE(first.WaitFor("Ctrl-] detaches"));
  ASSERT_TRUE(typist.WaitFor("Watching node 1: Ctrl-T takes the keyboard"));
  first.TypeText("servus");
  first.SendKey("Enter");
  ASSERT_TRUE(caller.WaitFor("servus"));
  typist.TypeText("qqq");  // watches now: nothing goes
  caller.TypeText("hallo");
  caller.SendKey("Enter");
  for (TmuxSession* s : {&typist, &first, &second}) {
    ASSERT_TRUE(s->WaitFor("hallo"));
    EXPECT_TRUE(SameScreens(caller, *s));
  }
  for (const std::string& row : caller.Capture()) {
    EXPECT_EQ(row.find("zzz"), std::string::npos) << row;
    EXPECT_EQ(row.find("qqq"), std::string::npos) << row;
  }

  second.SendKey("C-]");
  ASSERT_TRUE(second.WaitFor("node 1: detached; the door goes on"));
  EXPECT_TRUE(WaitForFile(bbs.home + "/node1.json", "\"consoles\":2,"));
  first.SendKey("Escape");
  EXPECT_EQ(bbs_service.Wait(std::chrono::seconds(15)), 0);
  EXPECT_TRUE(typist.WaitFor("node 1: the door ended"));
  const std::string log = ReadFileBytes(bbs.home + "/CHAT.LOG");
  EXPECT_NE(log.find("S: servus\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("zzz"), std::string::npos) << log;
  EXPECT_EQ(log.find("qqq"), std::string::npos) << log;
  // One line a change, in order, naming who.
  const std::string system_log = bbs.SystemLog();
  const std::vector<std::string> lines = {
      "Console: " + me + " attached and types.",
      "Console: " + me + " attached and watches.",
      "Console: " + them + " attached and watches.",
      "Console: " + me + " took the keyboard; " + me + " watches.",
      "Console: " + them + " detached and watches no more.",
  };
  size_t at = 0, changes = 0;
  for (const std::string& line : lines) {
    at = system_log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << system_log;
  }
  for (const std::string& who : root ? std::vector<std::string>{me, them} : std::vector{me})
    for (size_t p = system_log.find("Console: " + who); p != std::string::npos;
         p = system_log.find("Console: " + who, p + 1))
      ++changes;
  EXPECT_EQ(changes, lines.size()) << system_log;
}

TEST(PtyConsole, TheCallersTerminalIsTheCallersOnly) {
  // Another user may attach, so the socket is open to all and the door's
  // own check turns away whoever is not allowed.
  Bbs bbs;
  bbs.AddSettings("allow_users = daemon\n");
  TmuxSession launcher(bbs.Door("pty"), bbs.node, 80, 25, kUtf8);
  ASSERT_TRUE(launcher.WaitFor("BBS: waiting for a caller"));
  TmuxSession caller = bbs.Caller();
  ASSERT_TRUE(caller.WaitFor("Enter ruft den Sysop"));
  caller.TypeText("Frage");
  caller.SendKey("Enter");
  ASSERT_TRUE(caller.WaitFor("Ich rufe den Sysop"));
  // The sysop's answers typed on the caller's side stay the caller's.
  caller.TypeText("cC");
  caller.SendKey("Escape");

  if (::getuid() == 0) {
    TmuxSession stranger("runuser -u nobody -- " + bbs.Console("1"), bbs.work.path(), 80, 27,
                         kUtf8);
    EXPECT_TRUE(
        stranger.WaitFor("node 1: refused: nobody (uid 65534) may not use the console of node 1"));
    EXPECT_EQ(stranger.WaitExit(), 1);
    EXPECT_TRUE(WaitForFile(bbs.home + "/SYSTEM.LOG",
                            "Console: nobody (uid 65534) was refused; RADU.INI [console] does not "
                            "allow it."));
    // A listing that shows the refusal fails; a wait fails at once, with
    // the reason, instead of waiting for a page it could never answer.
    std::string out;
    EXPECT_EQ(Shell("runuser -u nobody -- " + bbs.Console(""), &out), 1);
    EXPECT_NE(out.find("node 1: refused: nobody (uid 65534) may not use the console of node 1"),
              std::string::npos)
        << out;
    EXPECT_EQ(Shell("timeout 20 runuser -u nobody -- " + bbs.Console("--wait"), &out), 1);
    EXPECT_NE(out.find("konverso: you, nobody (uid 65534), may not use the consoles of the doors "
                       "of root (uid 0) in " +
                       bbs.console + ": RADU.INI [console] of "),
              std::string::npos)
        << out;
  }
  TmuxSession sysop(bbs.Console("1"), bbs.work.path(), 80, 27, kUtf8);
  ASSERT_TRUE(sysop.WaitFor("Press C to Chat / A to Abort"));
  sysop.SendKey("a");
  ASSERT_TRUE(caller.WaitFor("Sorry, der Sysop ist momentan nicht zu erreichen"));
  EXPECT_EQ(launcher.WaitExit(0, std::chrono::seconds(15)), 0);

  // Each screen reached the caller once, and nothing of the sysop's.
  const std::string sent = ReadFileBytes(bbs.node + "/DOOR.OUT");
  size_t pages = 0;
  for (size_t at = 0; (at = sent.find("Ich rufe den Sysop", at)) != std::string::npos; ++at)
    ++pages;
  EXPECT_EQ(pages, 1u) << sent;
  EXPECT_EQ(sent.find("Press C"), std::string::npos);
  EXPECT_EQ(sent.find("Ctrl-]"), std::string::npos);
  EXPECT_NE(bbs.SystemLog().find("Pagegrund : Frage"), std::string::npos);
  EXPECT_EQ(bbs.SystemLog().find("Sysop wird gerufen"), std::string::npos);
}

// socat as the whole BBS, as the sysop's guide has it: the telnet client's
// bytes reach the door's terminal unchanged, so the door speaks telnet
// there (RADU.INI telnet = yes) and the client sends each key at once.
TEST(PtyConsole, SocatAsTheBbsWithTelnetOnTheTerminal) {
  Bbs bbs;
  bbs.AddSettings("[caller]\ntelnet = yes\n");
  TmuxSession socat("socat -d -d TCP-LISTEN:" + std::to_string(bbs.port) +
                        ",bind=127.0.0.1,reuseaddr,fork EXEC:'" + kBin + "/konverso --home " +
                        bbs.home + " --stdio',pty,setsid,ctty,rawer",
                    bbs.node, 200, 25, kUtf8);
  ASSERT_TRUE(socat.WaitFor("listening on"));
  TmuxSession caller = bbs.Caller();
  ASSERT_TRUE(caller.WaitFor("Enter ruft den Sysop"));
  caller.TypeText("Frage");
  caller.SendKey("Enter");
  TmuxSession sysop(bbs.Console("1"), bbs.work.path(), 80, 27, kUtf8);
  ASSERT_TRUE(sysop.WaitFor("Press C to Chat / A to Abort"));
  sysop.SendKey("c");
  ASSERT_TRUE(caller.WaitFor("KONVERSO Sysop-Chat"));
  caller.TypeText("servus");
  ASSERT_TRUE(sysop.WaitFor("servus")) << "a key reaches the door without Enter";
  for (const std::string& row : caller.Capture())
    EXPECT_EQ(row.find("\xC3\xBF"), std::string::npos) << "telnet shown as text: " << row;
  caller.SendKey("Enter");
  // The caller's line is in the chat log before the sysop ends the chat:
  // the two sides' keys come on two lines, in no order of their own.
  EXPECT_TRUE(WaitForFile(bbs.home + "/CHAT.LOG", "U: servus\r\n"));
  sysop.SendKey("Escape");
  ASSERT_TRUE(caller.WaitFor("Connection closed"));
}

}  // namespace
