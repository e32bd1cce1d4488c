// Mistakes in installing the door, as a sysop makes them: a door started
// without --home from where it is installed, a program directory that is
// missing or that the door's user cannot write in. Each stops the door
// before it takes a caller or writes anything, with one line that names the
// cause (and the user), on stderr and to syslog.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/child_process.h"
#include "testing/sample_home.h"
#include "testing/temp_dir.h"
#include "testing/tmux.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::SampleHome;
using testing_support::TempDir;

// A syslog of the test's own: the door's lines arrive here, never in the
// machine's journal.
class TestSyslog {
 public:
  TestSyslog() : path_(dir_.File("log.sock")) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path_.copy(addr.sun_path, sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::chmod(dir_.path().c_str(), 0755);
    ::chmod(path_.c_str(), 0666);  // the door may run as another user
  }
  ~TestSyslog() { ::close(fd_); }
  const std::string& path() const { return path_; }
  // Every datagram that has arrived (the door has ended when this is read).
  std::string Received() {
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0)
      all.append(buf, static_cast<size_t>(n)) += '\n';
    return all;
  }

 private:
  TempDir dir_;
  std::string path_;
  int fd_ = -1;
};

struct Finished {
  int status = -1;
  std::string err;
};

// Runs `argv` (the door's path first) in `cwd` without a terminal, as
// `uid` when that is not the test's own, with the test syslog.
Finished RunDoorAs(const std::vector<std::string>& argv, const std::string& cwd, uid_t uid,
                   const TestSyslog& syslog) {
  TempDir out;
  const std::string err_path = out.File("err");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();  // no controlling terminal, as under a service
    const int in = ::open("/dev/null", O_RDWR);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || ::chdir(cwd.c_str()) != 0) ::_exit(120);
    ::dup2(in, 0);
    ::dup2(in, 1);
    ::dup2(err, 2);
    ::setenv("KONVERSO_SYSLOG_SOCKET", syslog.path().c_str(), 1);
    ::unsetenv("XDG_RUNTIME_DIR");
    if (uid != ::getuid() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0))
      ::_exit(122);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(121);
  }
  Finished f;
  f.status = testing_support::WaitChild(pid, std::chrono::seconds(20));
  f.err = ReadFileBytes(err_path);
  return f;
}

// Every name under `dir`, with its size, to tell that nothing was written.
std::set<std::string> Listing(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    names.insert(e.path().string() +
                 (e.is_regular_file() ? ":" + std::to_string(e.file_size()) : ""));
  }
  return names;
}

const std::string kDoor = std::string(KONVERSO_BINARY_DIR) + "/konverso";

TEST(StartupEndToEnd, AnInstalledDoorWithoutHomeStopsAndWritesNothingBesideItself) {
  TempDir bin, work;
  const std::string door = bin.File("konverso");
  fs::copy_file(kDoor, door);
  TestSyslog syslog;
  const Finished f = RunDoorAs({door, "D", "--local"}, work.path(), ::getuid(), syslog);
  EXPECT_EQ(f.status, 2) << f.err;
  const std::string said = bin.path() +
                           "/ (the program's directory) is no program directory: it "
                           "has no KONVERSO.CFG; give one with --home DIR";
  EXPECT_NE(f.err.find("konverso: " + said), std::string::npos) << f.err;
  EXPECT_NE(syslog.Received().find("konverso["), std::string::npos);
  EXPECT_EQ(Listing(bin.path()).size(), 1u);
  EXPECT_TRUE(Listing(work.path()).empty());
}

// The user who runs the door in these tests: as root the test becomes
// nobody, since root may write everywhere; otherwise the test's own user,
// whom a mode takes the right away from.
struct DoorUser {
  uid_t uid = ::getuid() == 0 ? 65534 : ::getuid();
  std::string name = ::getuid() == 0 ? "nobody" : "";
  bool other() const { return uid != ::getuid(); }
};

TEST(StartupEndToEnd, AListeningDoorWithABadHomeTakesNoCaller) {
  const DoorUser user;
  struct Case {
    const char* what;
    // Spoils the program directory (readable for the door's user).
    std::function<void(const std::string& home)> spoil;
    std::string home_suffix;  // the --home given, after the directory
    int exit_code;
    std::string said;  // a part of the line, with HOME for the directory, USER for the user
    bool names_no_owner_change = false;  // the fix changes no owner and no mode
  };
  auto keep_out = [&](const std::string& path) {
    // Readable and searchable, but not writable, for the door's user.
    const bool dir = fs::is_directory(path);
    if (user.other()) {
      ::chown(path.c_str(), 0, 0);
      ::chmod(path.c_str(), dir ? 0755 : 0644);
    } else {
      ::chmod(path.c_str(), dir ? 0555 : 0444);
    }
  };
  const Case cases[] = {
      {"no such directory", [](const std::string&) {}, "/nowhere", 3,
       "the program directory HOME/nowhere/ does not exist; make one with: konverso --init"},
      {"read-only program directory, writable files",
       [&](const std::string& home) {
         for (const char* f : {"CHAT.STA", "CHAT.LOG", "SYSTEM.LOG"}) {
           testing_support::WriteFileBytes(home + "/" + f, "");
           if (user.other()) ::chown((home + "/" + f).c_str(), user.uid, user.uid);
         }
         keep_out(home);
       },
       "", 5, "cannot create files in HOME/ (Permission denied), where the counters file"},
      {"a system log the user cannot write",
       [&](const std::string& home) {
         testing_support::WriteFileBytes(home + "/SYSTEM.LOG", "");
         keep_out(home + "/SYSTEM.LOG");
       },
       "", 5, "cannot write the system log HOME/SYSTEM.LOG (Permission denied)"},
      {"the counters' directory is missing",
       [](const std::string& home) {
         std::string cfg = ReadFileBytes(home + "/KONVERSO.CFG");
         testing_support::WriteFileBytes(home + "/KONVERSO.CFG",
                                         cfg + "STATFILE  =   " + home + "/gone/CHAT.STA\r\n");
       },
       "", 3, "the directory HOME/gone/ of the counters file HOME/gone/CHAT.STA does not exist"},
      // A directory of the system is never opened for the door's sake.
      {"a console directory in /run that nobody made",
       [](const std::string& home) {
         testing_support::WriteFileBytes(
             home + "/RADU.INI", ReadFileBytes(home + "/RADU.INI") + "\n[console]\ndir = /run/" +
                                     "konverso-door-" + std::to_string(::getpid()) + "\n");
       },
       "", 5,
       "where the console directory /run/konverso-door-" + std::to_string(::getpid()) +
           " is made; make it for USER (as root): install -d -o USER -m 0700 /run/konverso-door-" +
           std::to_string(::getpid()) + " (/run is emptied at each boot",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SampleHome sample;
    const std::string home = sample.dir.path();
    ::chmod(home.c_str(), 0755);
    if (user.other()) {
      // A working program directory of the door's user: it may read all
      // and make files in the directory.
      for (const auto& e : fs::recursive_directory_iterator(home))
        ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
      ::chown(home.c_str(), user.uid, user.uid);
    }
    c.spoil(home);
    const std::set<std::string> before = Listing(home);
    TestSyslog syslog;
    const int port = testing_support::FreeLocalPort();
    const Finished f = RunDoorAs({kDoor, "D", "--home", home + c.home_suffix, "--listen",
                                  "127.0.0.1:" + std::to_string(port)},
                                 home, user.uid, syslog);
    std::string said = c.said;
    for (size_t at; (at = said.find("HOME")) != std::string::npos;) said.replace(at, 4, home);
    for (size_t at; (at = said.find("USER")) != std::string::npos;)
      said.replace(at, 4, ::getpwuid(user.uid)->pw_name);
    EXPECT_EQ(f.status, c.exit_code) << f.err;
    EXPECT_NE(f.err.find(said), std::string::npos) << f.err;
    if (c.names_no_owner_change) {
      EXPECT_EQ(f.err.find("chown"), std::string::npos) << f.err;
      EXPECT_EQ(f.err.find("chmod"), std::string::npos) << f.err;
    }
    if (c.exit_code == 5) {
      EXPECT_NE(f.err.find("user "), std::string::npos) << f.err;
    }
    EXPECT_NE(syslog.Received().find(said), std::string::npos);
    EXPECT_EQ(Listing(home), before);
    // It never listened: nothing answers on its port.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(s);
  }
}

}  // namespace

namespace {

// A system log that can no longer be written in the middle of a run (here
// a directory put in its place): the journal gets the line and why, the
// caller reads one line before the line closes, the exit code is the error.
TEST(StartupEndToEnd, ASystemLogThatFailsGoesToSyslogAndTheCallerReadsWhy) {
  SampleHome home;
  TestSyslog syslog;
  const int port = testing_support::FreeLocalPort();
  const std::vector<std::string> env = {"LANG=C.UTF-8", "LC_ALL=C.UTF-8", "TERM=xterm",
                                        "KONVERSO_SYSLOG_SOCKET=" + syslog.path()};
  testing_support::TmuxSession door(
      kDoor + " D --home " + home.dir.path() + " --listen 127.0.0.1:" + std::to_string(port),
      home.dir.path(), 80, 27, env);
  ASSERT_TRUE(door.WaitFor("Waiting for a caller")) << door.Capture().front();
  testing_support::TmuxSession caller("telnet 127.0.0.1 " + std::to_string(port), home.dir.path(),
                                      80, 26, env);
  ASSERT_TRUE(door.WaitFor("KONVERSO Sysop-Chat"));
  ASSERT_TRUE(caller.WaitFor("KONVERSO Sysop-Chat"));
  fs::remove(home.dir.File("SYSTEM.LOG"));
  fs::create_directory(home.dir.File("SYSTEM.LOG"));
  door.SendKey("Escape");  // the end of the chat writes its lines to the log
  EXPECT_TRUE(caller.WaitFor("Ein Fehler ist aufgetreten (Fehler 5), der Chat endet !!!"));
  EXPECT_EQ(door.WaitExit(0, std::chrono::seconds(15)), 5);
  const std::string got = syslog.Received();
  EXPECT_NE(got.find("konverso["), std::string::npos) << got;
  EXPECT_NE(got.find(": node 1: cannot write the system log " + home.dir.File("SYSTEM.LOG") +
                     ": Is a directory (error 5); its line: \u2502 KONVERSO - EXiT WiTHoUT ANY "
                     "ERRoRS"),
            std::string::npos)
      << got;
}

}  // namespace

namespace {

// --init as root makes a directory the BBS's user can write in only with
// --user; an unknown user writes nothing.
TEST(StartupEndToEnd, InitWithUserGivesTheDirectoryToThatUser) {
  const DoorUser user;
  TempDir parent;
  TestSyslog syslog;
  const std::string dir = parent.path() + "/chat";
  const Finished unknown = RunDoorAs({kDoor, "--init", dir, "--user", "no-such-user-here"},
                                     parent.path(), ::getuid(), syslog);
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("--user: there is no user \"no-such-user-here\""), std::string::npos)
      << unknown.err;
  EXPECT_FALSE(fs::exists(dir));

  const std::string name = user.other() ? user.name : ::getpwuid(::getuid())->pw_name;
  const Finished f =
      RunDoorAs({kDoor, "--init", dir, "--user", name}, parent.path(), ::getuid(), syslog);
  ASSERT_EQ(f.status, 0) << f.err;
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, user.uid);
  int files = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, user.uid) << e.path();
    ++files;
  }
  EXPECT_GT(files, 10);
}

}  // namespace

namespace {

struct Checked {
  int status = -1;
  std::vector<std::string> ok, warnings, errors;
};

// konverso --check in `dir`'s program directory, as `uid`, its stdout in
// lines by their kind.
Checked Check(const std::string& home, uid_t uid, gid_t gid = static_cast<gid_t>(-1)) {
  if (gid == static_cast<gid_t>(-1)) gid = uid;
  TempDir out;
  const std::string out_path = out.File("out");
  ::chmod(out.path().c_str(), 0777);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    const int o = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (null < 0 || o < 0 || ::chdir(home.c_str()) != 0) ::_exit(120);
    ::dup2(null, 0);
    ::dup2(o, 1);
    ::dup2(o, 2);
    ::setenv("LANG", "C.UTF-8", 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_CTYPE");
    ::unsetenv("XDG_RUNTIME_DIR");
    if (uid != ::getuid() &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
      ::_exit(122);
    ::execl(kDoor.c_str(), "konverso", "--check", "--home", home.c_str(), nullptr);
    ::_exit(121);
  }
  Checked c;
  c.status = testing_support::WaitChild(pid, std::chrono::seconds(20));
  std::istringstream lines(ReadFileBytes(out_path));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("ok: ", 0) == 0) {
      c.ok.push_back(line);
    } else if (line.rfind("warning: ", 0) == 0) {
      c.warnings.push_back(line);
    } else {
      c.errors.push_back(line);  // an error, or a line of no kind at all
    }
  }
  return c;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

// A program directory made by --init in `parent`, the door's user's; empty
// when --init failed.
std::string InitHome(const TempDir& parent, const DoorUser& user) {
  ::chmod(parent.path().c_str(), 0755);
  const std::string home = parent.path() + "/chat";
  TestSyslog syslog;
  std::vector<std::string> init = {kDoor, "--init", home};
  if (user.other()) init.insert(init.end(), {"--user", user.name});
  return RunDoorAs(init, parent.path(), ::getuid(), syslog).status == 0 ? home : "";
}

TEST(StartupEndToEnd, CheckFindsNothingWrongInAnInitDirectoryAndWritesNothing) {
  const DoorUser user;
  TempDir parent;
  const std::string home = InitHome(parent, user);
  ASSERT_FALSE(home.empty());
  const std::set<std::string> before = Listing(home);
  const Checked c = Check(home, user.uid);
  EXPECT_EQ(c.status, 0) << Joined(c.errors) << Joined(c.warnings);
  EXPECT_TRUE(c.warnings.empty() && c.errors.empty()) << Joined(c.errors) << Joined(c.warnings);
  EXPECT_GT(c.ok.size(), 15u);
  EXPECT_EQ(Listing(home), before);
}

// Each broken home gives one error line that names the problem.
TEST(StartupEndToEnd, CheckGivesOneErrorLinePerProblem) {
  const DoorUser user;
  auto radu = [](const std::string& home, const std::string& more) {
    testing_support::WriteFileBytes(home + "/RADU.INI",
                                    ReadFileBytes(home + "/RADU.INI") + "\n" + more);
  };
  struct Case {
    const char* what;
    std::function<void(const std::string& home)> spoil;
    std::string said;  // in the one error line, HOME for the directory
  };
  const Case cases[] = {
      {"MAKROS.CFG missing", [](const std::string& h) { fs::remove(h + "/MAKROS.CFG"); },
       "error: MAKROS.CFG HOME/MAKROS.CFG: No such file or directory"},
      {"TEMPLATE.CTL missing",
       [](const std::string& h) { fs::remove(h + "/templates/TEMPLATE.CTL"); },
       "error: TEMPLATE.CTL HOME/templates/template.ctl: No such file or directory"},
      {"read-only program directory",
       [&](const std::string& h) {
         if (user.other()) {
           ::chown(h.c_str(), 0, 0);
         } else {
           ::chmod(h.c_str(), 0555);
         }
       },
       "cannot create files in HOME/ (Permission denied)"},
      {"missing alert command",
       [&](const std::string& h) {
         radu(h, "[paging]\nalert_command = /nonexistent/notify --urgent\n");
       },
       "error: the alert_command /nonexistent/notify is not found or not executable"},
      {"a RADU.INI that every user can write, with a command in it",
       [&](const std::string& h) {
         radu(h, "[paging]\nalert_command = /bin/true\n");
         ::chmod((h + "/RADU.INI").c_str(), 0666);
       },
       "error: the alert_command is not run: the settings file HOME/RADU.INI (mode 0666) can be "
       "written by every user; mend it with: chmod o-w HOME/RADU.INI"},
      {"another user's console directory",
       [&](const std::string& h) {
         // Root's directory for a door user who is not root; nobody's when
         // the test runs as root and the door as nobody... both are another's.
         const std::string dir = h + "/console";
         fs::create_directory(dir);
         ::chown(dir.c_str(), user.other() ? 0 : 65534, user.other() ? 0 : 65534);
         if (!user.other() && ::geteuid() != 0) fs::remove(dir);  // cannot give it away
         radu(h, "[console]\ndir = " + (fs::exists(dir) ? dir : std::string("/")) + "\n");
       },
       "is not a directory of user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir parent;
    const std::string home = InitHome(parent, user);
    ASSERT_FALSE(home.empty());
    c.spoil(home);
    const Checked got = Check(home, user.uid);
    ::chmod(home.c_str(), 0755);
    std::string said = c.said;
    for (size_t at; (at = said.find("HOME")) != std::string::npos;) said.replace(at, 4, home);
    EXPECT_EQ(got.status, 1);
    ASSERT_EQ(got.errors.size(), 1u) << Joined(got.errors);
    EXPECT_NE(got.errors[0].find(said), std::string::npos) << got.errors[0];
  }
}

// A self-signed certificate and its key in PEM, valid from `from_days`
// to `to_days` days from now (negative: in the past).
void WriteCertificate(const std::string& cert, const std::string& key, long from_days,
                      long to_days) {
  EVP_PKEY* pkey = EVP_EC_gen("P-256");
  X509* x = X509_new();
  ASSERT_NE(pkey, nullptr);
  ASSERT_NE(x, nullptr);
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), from_days * 86400);
  X509_gmtime_adj(X509_getm_notAfter(x), to_days * 86400);
  X509_set_pubkey(x, pkey);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  ASSERT_GT(X509_sign(x, pkey, EVP_sha256()), 0);
  FILE* c = std::fopen(cert.c_str(), "w");
  FILE* k = std::fopen(key.c_str(), "w");
  ASSERT_TRUE(c != nullptr && k != nullptr);
  PEM_write_X509(c, x);
  PEM_write_PrivateKey(k, pkey, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(c);
  std::fclose(k);
  ::chmod(cert.c_str(), 0644);
  ::chmod(key.c_str(), 0644);  // for the other users the tests run the check as
  X509_free(x);
  EVP_PKEY_free(pkey);
}

// Homes broken in a way that --check must find, each in one error line that
// says the fix for the door's user, whoever runs the check. USER stands
// for the door's user, HOME for the program directory, RUN for a directory
// of /run that is not there.
std::string RunDirForTest() { return "/run/konverso-check-" + std::to_string(::getpid()); }

struct BrokenHome {
  const char* what;
  std::function<void(const std::string& home)> spoil;
  std::string said;                // when the door's user owns no directory of the test's
  std::string said_own;            // when it does (the test runs as the door's user); empty: `said`
  std::vector<std::string> never;  // advice that must not be given
};

std::vector<BrokenHome> BrokenHomes(const DoorUser& user) {
  // Another's directory for the door's user: root's when the door's user
  // is not the test's, read-only when it is.
  auto closed = [&](const std::string& dir) {
    fs::create_directories(dir);
    if (user.other()) {
      ::chown(dir.c_str(), 0, 0);
      ::chmod(dir.c_str(), 0755);
    } else {
      ::chmod(dir.c_str(), 0555);
    }
  };
  // The door's user's own group, which it can give the console directory.
  const std::string group = ::getgrgid(::getpwuid(user.uid)->pw_gid)->gr_name;
  auto radu = [=](const std::string& home, std::string more) {
    for (size_t at; (at = more.find("GROUP")) != std::string::npos;) more.replace(at, 5, group);
    for (size_t at; (at = more.find("RUN")) != std::string::npos;)
      more.replace(at, 3, RunDirForTest());
    testing_support::WriteFileBytes(home + "/RADU.INI",
                                    ReadFileBytes(home + "/RADU.INI") + "\n" + more);
  };
  const std::string web = "[web]\ncert = HOME/cert.pem\nkey = HOME/key.pem\n";
  auto web_at = [=](const std::string& home) {
    std::string w = web;
    for (size_t at; (at = w.find("HOME")) != std::string::npos;) w.replace(at, 4, home);
    return w;
  };
  return {
      {"tallier's statistics screen in a directory of another",
       [=](const std::string& h) { closed(h + "/ansi"); },
       "error: user USER cannot create files in HOME/ansi/ (Permission denied), where tallier's "
       "statistics screen HOME/ansi/CHATSTAT.ANS is made; give the program directory and all in "
       "it to USER (as root): chown -R USER HOME",
       "error: user USER cannot create files in HOME/ansi/ (Permission denied), where tallier's "
       "statistics screen HOME/ansi/CHATSTAT.ANS is made; it is USER's: chmod u+rwx HOME/ansi",
       {}},
      {"the chat log in a system directory",
       [=](const std::string& h) {
         closed(h + "-logs");
         const std::string cfg = ReadFileBytes(h + "/KONVERSO.CFG");
         const size_t at = cfg.find("\nLOGFILE") + 1;
         const size_t eol = cfg.find('\r', at);
         testing_support::WriteFileBytes(
             h + "/KONVERSO.CFG",
             cfg.substr(0, at) + "LOGFILE   =   " + h + "-logs/CHAT.LOG" + cfg.substr(eol));
       },
       "error: user USER cannot create files in HOME-logs/ (Permission denied), where the chat log "
       "HOME-logs/CHAT.LOG is made; name a place in a directory of USER's in LOGFILE of "
       "KONVERSO.CFG (the program directory is one)",
       "",
       {"chown", "chmod"}},
      {"a console directory in /run that is not made",
       [=](const std::string& h) { radu(h, "[console]\ndir = RUN\nallow_group = GROUP\n"); },
       "error: user USER cannot create files in /run/ (Permission denied), where the console "
       "directory RUN is made; make it for USER (as root): install -d -o USER -g GROUP -m 0750 RUN "
       "(/run is emptied at each boot: RuntimeDirectory=",
       "",
       {"chown", "chmod"}},
      {"an allow_group that names no group",
       [=](const std::string& h) { radu(h, "[console]\nallow_group = konverso-no-group\n"); },
       "error: RADU.INI [console] allow_group = konverso-no-group names no group here, so nobody "
       "attaches by it; make it (groupadd konverso-no-group",
       "",
       {}},
      {"a TLS certificate without its key",
       [=](const std::string& h) {
         WriteCertificate(h + "/cert.pem", h + "/key.pem", -1, 30);
         radu(h, "[web]\ncert = " + h + "/cert.pem\n");
       },
       "error: RADU.INI [web] cert and key go together",
       "",
       {}},
      {"a TLS key the door's user cannot read",
       [=](const std::string& h) {
         WriteCertificate(h + "/cert.pem", h + "/key.pem", -1, 30);
         ::chmod((h + "/key.pem").c_str(), 0);
         radu(h, web_at(h));
       },
       "error: the web console's key HOME/key.pem (RADU.INI [web] key) cannot be read by USER "
       "(Permission denied); give USER a copy it can read",
       "",
       {}},
      {"a TLS key of another certificate",
       [=](const std::string& h) {
         WriteCertificate(h + "/cert.pem", h + "/key.pem", -1, 30);
         WriteCertificate(h + "/other.pem", h + "/key.pem", -1, 30);
         radu(h, web_at(h));
       },
       "error: the web console's key HOME/key.pem is not the key of the certificate HOME/cert.pem",
       "",
       {}},
      {"an expired TLS certificate",
       [=](const std::string& h) {
         WriteCertificate(h + "/cert.pem", h + "/key.pem", -30, -1);
         radu(h, web_at(h));
       },
       "error: the web console's certificate HOME/cert.pem expired on ",
       "",
       {}},
  };
}

// Runs --check on each broken home as `runner` and expects the one error
// line (and `view`, the line that says whose view it takes).
void ExpectEachBrokenHomeFound(const DoorUser& user, uid_t runner, gid_t runner_gid,
                               const std::string& view) {
  const std::string run = RunDirForTest();
  ASSERT_FALSE(fs::exists(run));
  const std::string user_name = ::getpwuid(user.uid)->pw_name;
  for (const BrokenHome& b : BrokenHomes(user)) {
    SCOPED_TRACE(b.what);
    TempDir parent;
    const std::string home = InitHome(parent, user);
    ASSERT_FALSE(home.empty());
    std::string said = b.said_own.empty() || user.other() ? b.said : b.said_own;
    const std::string group = ::getgrgid(::getpwuid(user.uid)->pw_gid)->gr_name;
    for (auto [from, to] : {std::pair{std::string("HOME"), home},
                            {std::string("USER"), user_name},
                            {std::string("RUN"), run},
                            {std::string("GROUP"), group}})
      for (size_t at; (at = said.find(from)) != std::string::npos;)
        said.replace(at, from.size(), to);
    b.spoil(home);
    const Checked got = Check(home, runner, runner_gid);
    fs::remove_all(home + "-logs");
    EXPECT_EQ(got.status, 1);
    ASSERT_EQ(got.errors.size(), 1u) << Joined(got.errors);
    EXPECT_EQ(got.errors[0].find(said), 0u) << got.errors[0] << "\nwanted: " << said;
    for (const std::string& n : b.never) EXPECT_EQ(got.errors[0].find(n), std::string::npos) << n;
    EXPECT_NE(Joined(got.ok).find(view) + Joined(got.warnings).find(view), 2 * std::string::npos)
        << Joined(got.ok) << Joined(got.warnings);
  }
  ASSERT_FALSE(fs::exists(run));  // the check made nothing
}

// RADU.INI's [texts] file, broken in one way at a time: --check says each
// problem in one warning line and nothing else changes its verdict.
TEST(StartupEndToEnd, CheckSaysEachProblemOfTheLanguageFileInOneLine) {
  const DoorUser user;
  const std::string english =
      ReadFileBytes(std::string(KONVERSO_SOURCE_DIR) + "/examples/texts/en.lng");
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = english;
    const size_t at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  struct Case {
    std::string texts;
    std::string said;  // the one warning, from its start
  } cases[] = {
      {english + "page.no_such = \"x\"\n", ": unknown key \"page.no_such\"; line ignored"},
      {with("tallier.ok = \"OK\"\n", ""), ": tallier.ok is missing; the built-in text is used"},
      {with("\"{users} callers\"", "\"{count} callers\""),
       ": tallier.users has placeholders {count} where {users} belong"},
      {with("charset = UTF-8", "charset = latin1"),
       ": charset \"latin1\" is neither CP437 nor UTF-8; no text of this file is used"},
      {with("\"Stopped..\"", "\"" + std::string(90, 'A') + "\""),
       ": page.aborted is 90 columns wide where 79 fit; it is shown cut"},
      // The kit's, the chat's and the page's texts alike.
      {with("kit.status.node = \"Node\"", "kit.status.node = \"" + std::string(20, 'N') + "\""),
       ": kit.status.node is 20 columns wide where 12 fit; it is shown cut"},
      {with("\"{sysop} is here.\"", "\"{name} is here.\""),
       ": kit.plain.named_sysop_here has placeholders {name} where {sysop} belong"},
      {with("web.list.node = \"Node\"\n", ""),
       ": web.list.node is missing; the built-in text is used"},
      {with("\"Calls\"", "\"Anrufe\x1B[2J\""),
       ": kit.status.calls: a control character; the built-in text is used"},
  };
  TempDir parent;
  const std::string home = InitHome(parent, user);
  ASSERT_FALSE(home.empty());
  testing_support::WriteFileBytes(
      home + "/RADU.INI", ReadFileBytes(home + "/RADU.INI") + "\n[texts]\nfile = TEXTS.LNG\n");
  testing_support::WriteFileBytes(home + "/TEXTS.LNG", english);
  Checked c = Check(home, user.uid);
  EXPECT_EQ(c.status, 0);
  EXPECT_TRUE(c.warnings.empty()) << Joined(c.warnings);
  EXPECT_NE(Joined(c.ok).find("TEXTS.LNG can be read, every one"), std::string::npos)
      << Joined(c.ok);
  for (const Case& k : cases) {
    testing_support::WriteFileBytes(home + "/TEXTS.LNG", k.texts);
    c = Check(home, user.uid);
    EXPECT_EQ(c.status, 0) << "a language file's problem is no error: " << Joined(c.errors);
    ASSERT_EQ(c.warnings.size(), 1u) << k.said << "\n" << Joined(c.warnings);
    EXPECT_EQ(c.warnings[0].find("warning: " + home + "/TEXTS.LNG"), 0u) << c.warnings[0];
    EXPECT_NE(c.warnings[0].find(k.said), std::string::npos) << c.warnings[0];
  }
}

// The web console's settings that --check reads: a number of days it
// cannot take, and secrets where a reboot would end every pairing, are
// warnings that say what to set.
TEST(StartupEndToEnd, CheckWarnsOfWebSettingsThatWouldNotLast) {
  const DoorUser user;
  struct Case {
    std::string web;
    const char* said;  // empty: no warning
  };
  const Case cases[] = {
      {"login_days = 90\ntoken_file = secret/web.token\n", ""},
      {"login_days = 0\n", "login_days"},
      {"login_days = forever\n", "a number of days from 1 to 3650"},
      {"token_file = /run/konverso/web.token\n",
       "RADU.INI [web] token_file = /run/konverso/web.token is in a directory that a reboot "
       "empties: every paired browser and every link would end at each boot"},
      {"token_file = /dev/shm/web.token\n", "leave token_file out (web.token in the program"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.web);
    TempDir parent;
    const std::string home = InitHome(parent, user);
    ASSERT_FALSE(home.empty());
    testing_support::WriteFileBytes(home + "/RADU.INI",
                                    ReadFileBytes(home + "/RADU.INI") + "\n[web]\n" + c.web);
    const Checked got = Check(home, user.uid);
    EXPECT_EQ(got.status, 0) << Joined(got.errors);
    if (std::string(c.said).empty()) {
      EXPECT_TRUE(got.warnings.empty()) << Joined(got.warnings);
      continue;
    }
    ASSERT_EQ(got.warnings.size(), 1u) << Joined(got.warnings);
    EXPECT_NE(got.warnings[0].find(c.said), std::string::npos) << got.warnings[0];
  }
}

TEST(StartupEndToEnd, CheckFindsEachBrokenHomeInOneLineWithItsFix) {
  const DoorUser user;
  ExpectEachBrokenHomeFound(
      user, user.uid, user.uid,
      "ok: the check takes the view of user " + std::string(::getpwuid(user.uid)->pw_name));
}

// Root and a user who is not the door's get the same findings: the door's
// user's view. Users can only be made by root.
TEST(StartupEndToEnd, CheckTakesTheViewOfTheDoorsUserWhoeverRunsIt) {
  if (::getuid() != 0) GTEST_SKIP() << "only root can make the other user and run as it";
  const DoorUser user;
  const std::string door_user = ::getpwuid(user.uid)->pw_name;
  ExpectEachBrokenHomeFound(user, 0, 0,
                            "ok: run by root, the check takes the view of user " + door_user);
  // A name of this run's own: two runs on one machine must not remove
  // each other's user.
  const std::string other_name = "konverso-check-" + std::to_string(::getpid());
  const char* other = other_name.c_str();
  // Removed again however the test ends.
  struct RemoveUser {
    const char* name;
    ~RemoveUser() { (void)!std::system((std::string("userdel ") + name + " 2>/dev/null").c_str()); }
  } remove_user{other};
  if (::getpwnam(other) == nullptr) {
    ASSERT_EQ(
        std::system(("useradd --system --no-create-home --shell /usr/sbin/nologin " +
                     std::string(other) + " 2>/dev/null || getent passwd " + other + " >/dev/null")
                        .c_str()),
        0);
  }
  const passwd* pw = ::getpwnam(other);
  ASSERT_NE(pw, nullptr);
  const uid_t uid = pw->pw_uid;
  const gid_t gid = pw->pw_gid;
  ExpectEachBrokenHomeFound(user, uid, gid,
                            "warning: run by user " + std::string(other) + ", not by " + door_user +
                                ", who owns the program directory");
  // A file of the door's user's alone is no error of the door's.
  TempDir parent;
  const std::string home = InitHome(parent, user);
  ASSERT_FALSE(home.empty());
  ASSERT_EQ(::chmod((home + "/KONVERSO.CFG").c_str(), 0600), 0);
  const Checked c = Check(home, uid, gid);
  EXPECT_EQ(c.status, 0) << Joined(c.errors);
  EXPECT_NE(Joined(c.warnings)
                .find("warning: KONVERSO.CFG " + home + "/KONVERSO.CFG can be read by " +
                      door_user + ", not by the user who runs the check"),
            std::string::npos)
      << Joined(c.warnings);
}

// A Windows editor saves with a byte order mark in front, and as UTF-8:
// the first key still counts, and UTF-8 letters are named with what the
// door would show for them.
TEST(StartupEndToEnd, CheckReadsFilesSavedWithAByteOrderMarkAndNamesUtf8) {
  const DoorUser user;
  TempDir parent;
  const std::string home = InitHome(parent, user);
  ASSERT_FALSE(home.empty());
  // Comments dropped and TEMPLPFAD first, as a sysop may leave the file.
  auto bom_first = [&](const std::string& name, const std::string& first_key) {
    std::istringstream in(ReadFileBytes(home + "/" + name));
    std::string first, rest;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(';', 0) == 0) continue;
      (!first_key.empty() && line.rfind(first_key, 0) == 0 ? first : rest) += line + "\n";
    }
    testing_support::WriteFileBytes(home + "/" + name, "\xEF\xBB\xBF" + first + rest);
  };
  bom_first("KONVERSO.CFG", "TEMPLPFAD");
  bom_first("PICTURES.CFG", "");
  bom_first("MAKROS.CFG", "");
  bom_first("RADU.INI", "");
  Checked c = Check(home, user.uid);
  EXPECT_EQ(c.status, 0) << Joined(c.errors);
  EXPECT_TRUE(c.errors.empty() && c.warnings.empty()) << Joined(c.errors) << Joined(c.warnings);
  EXPECT_NE(Joined(c.ok).find("ok: the picture " + home + "/ansi/HALLO.ANS can be read"),
            std::string::npos)
      << Joined(c.ok);

  const std::string cfg = ReadFileBytes(home + "/KONVERSO.CFG");
  const size_t name_at = cfg.find("SYSOPNAME");
  ASSERT_NE(name_at, std::string::npos);
  const size_t eol = cfg.find('\n', name_at);
  testing_support::WriteFileBytes(
      home + "/KONVERSO.CFG",
      cfg.substr(0, name_at) + "SYSOPNAME =   J\xC3\xB6rg M\xC3\xBCller\r" + cfg.substr(eol));
  c = Check(home, user.uid);
  EXPECT_EQ(c.status, 0) << Joined(c.errors);
  ASSERT_EQ(c.warnings.size(), 1u) << Joined(c.warnings);
  EXPECT_NE(
      c.warnings[0].find(home + "/KONVERSO.CFG looks like UTF-8 text, but the door reads "
                                "it as CP437 and shows \"J\u251C\u2562rg\"; save it as CP437: "
                                "iconv -f UTF-8 -t CP437"),
      std::string::npos)
      << c.warnings[0];
}

}  // namespace
