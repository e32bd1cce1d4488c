// The console socket on real Unix sockets in a real directory: the
// directory's rules, who gets in, status and watch answers, attaching, and a
// socket file left behind by a door that is gone.
#include "door/attach/console_listener.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "door/attach/console_dir.h"
#include "testing/temp_dir.h"

namespace kit {
namespace {

using testing_support::TempDir;

// A blocking client; -1 when nobody listens. On a Unix socket connect() returns once the
// connection is in the backlog, so a test can connect first and call Service() afterwards in the
// same thread.
int Connect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The struct is zeroed and the last byte is left alone, so the name stays terminated even if it
  // is cut.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Send(int fd, std::string_view bytes) {
  (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// The listener's work until the peer has a line (or `ms` passed).
std::string LineFor(ConsoleListener& l, int fd, const ConsoleStatus& status,
                    std::vector<ConsoleListener::Event>* events = nullptr, int ms = 2000) {
  // The listener runs here in the test's own thread, at the fixed time 0, so hello deadlines do
  // not pass while waiting. A line that is not complete in time comes back without its newline, or
  // empty.
  std::string line;
  for (int waited = 0; waited < ms; waited += 5) {
    for (auto& e : l.Service(status, 0))
      if (events != nullptr) events->push_back(std::move(e));
    char c;
    // One byte at a time, so that whatever follows the newline stays in the socket for the test.
    // Nothing to read and a closed peer both end this loop and lead to another round.
    while (::recv(fd, &c, 1, MSG_DONTWAIT) == 1) {
      line += c;
      if (c == '\n') return line;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return line;
}

// Hello("attach") gives "KONVERSO-CONSOLE 1 attach utf8 100x30" and a newline; the attach test
// looks for 100 columns, 30 rows and UTF-8 in the endpoint.
std::string Hello(const char* request) {
  return std::string("KONVERSO-CONSOLE 1 ") + request + " utf8 100x30\n";
}

// An open listener for node 2 that lets in the user running the test. The order of the members
// matters: dir is made from tmp, and the listener is destroyed before tmp, so its socket file goes
// while the directory is still there.
struct ListenerFixture {
  TempDir tmp;
  std::string dir = tmp.File("console");
  ConsoleAccess access;
  ConsoleListener listener;
  ConsoleStatus status;
  ListenerFixture() {
    access.door_uid = ::getuid();
    std::string error;
    EXPECT_TRUE(PrepareConsoleDir(dir, access, &error)) << error;
    EXPECT_TRUE(listener.Open(ConsoleSocketPath(dir, 2), 2, access, &error)) << error;
    status.node = 2;
    status.caller = "Hans";
  }
};

// A path from the settings wins over the runtime directory. Without one, the runtime directory is
// used if it is absolute; a missing or relative one falls back to a name under /tmp that carries
// the uid.
TEST(ConsoleDir, Defaults) {
  EXPECT_EQ(ConsoleDirPath("", 1000, "/run/user/1000"), "/run/user/1000/konverso");
  EXPECT_EQ(ConsoleDirPath("", 1000, nullptr), "/tmp/konverso-1000");
  EXPECT_EQ(ConsoleDirPath("", 1000, "relative"), "/tmp/konverso-1000");
  EXPECT_EQ(ConsoleDirPath("/srv/bbs/console", 1000, "/run/user/1000"), "/srv/bbs/console");
}

// A socket bound at `path` and left there, as a door that ended leaves it.
void LeaveSocket(const std::string& path) {
  // The socket is bound but does not listen, and closing it leaves the file, so a later connect()
  // to it is refused.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
  ::close(fd);
}

// The directory and everything in it: name, owner, group and mode.
std::string Owners(const std::string& dir) {
  // Serves only to compare before and after. lstat() describes a link itself and not its target,
  // and the mode is printed in decimal: 0700 shows as 448.
  std::string out;
  auto one = [&out](const std::string& path, const std::string& name) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return;
    out += name + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " +
           std::to_string(st.st_mode & 07777) + "\n";
  };
  one(dir, ".");
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    one(e.path().string(), e.path().filename().string());
  return out;
}

// Each kind of directory the setting can name: made when missing, used as
// it is when it is the door's user's own and no one else's hand can be in
// it, refused otherwise; nothing that exists changes its mode or owner.
TEST(ConsoleDir, AnExistingDirectoryIsUsedAsItIsOrRefused) {
  const bool root = ::getuid() == 0;
  // Giving files to this uid takes root, so the cases that do it are marked needs_root.
  constexpr uid_t kOther = 65534;
  ConsoleAccess mine;
  mine.door_uid = ::getuid();
  ConsoleAccess open_to_users = mine;
  open_to_users.users = {kOther};
  // With used set, said is looked for in the first warning, otherwise in the error; an empty said
  // means that there must be no message. made_mode counts only where make is empty and the
  // directory has to be created.
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;  // empty: missing
    const ConsoleAccess* access;
    bool needs_root;
    bool used;
    const char* said;  // in the error or the warning
    mode_t made_mode = 0;
  };
  // The chmod() is needed because mkdir() applies the umask: under 022 a wanted 0770 would become
  // 0750, and the group-writable case would not test what it says.
  auto dir_with = [](mode_t mode, std::function<void(const std::string&)> more = nullptr) {
    return [mode, more](const std::string& d) {
      ASSERT_EQ(::mkdir(d.c_str(), 0700), 0);
      ASSERT_EQ(::chmod(d.c_str(), mode), 0);
      if (more) more(d);
    };
  };
  const Case cases[] = {
      {"missing", nullptr, &mine, false, true, "", 0700},
      {"missing, open to users", nullptr, &open_to_users, false, true, "", 0755},
      {"own 0700", dir_with(0700), &mine, false, true, ""},
      {"own 0700, open to users", dir_with(0700), &open_to_users, false, true,
       "keeps its mode 0700; the users RADU.INI [console] allows need 0755"},
      {"own 0755 with a socket of its own left",
       dir_with(0755, [](const std::string& d) { LeaveSocket(d + "/node1.sock"); }), &mine, false,
       true, ""},
      {"shared 1777", dir_with(01777), &mine, false, false,
       "(mode 1777) can be written by other users; it is not used and is left as it is"},
      {"shared 1777 with another user's file",
       dir_with(01777,
                [](const std::string& d) {
                  testing_support::WriteFileBytes(d + "/notes", "x");
                  ASSERT_EQ(::chown((d + "/notes").c_str(), kOther, kOther), 0);
                }),
       &mine, true, false, "(mode 1777) can be written by other users"},
      {"group-writable", dir_with(0770), &mine, false, false,
       "(mode 0770) can be written by other users"},
      {"a symbolic link to a good directory",
       [](const std::string& d) {
         // The target would be accepted under its own name, so the refusal can come only from the
         // link.
         ASSERT_EQ(::mkdir((d + ".real").c_str(), 0700), 0);
         ASSERT_EQ(::symlink((d + ".real").c_str(), d.c_str()), 0);
       },
       &mine, false, false, "is a symbolic link; it is not used"},
      {"holding another user's socket",
       dir_with(0755,
                [](const std::string& d) {
                  // The directory itself still belongs to the test's user; the foreign owner of
                  // the one socket in it is enough for a refusal.
                  LeaveSocket(d + "/node1.sock");
                  ASSERT_EQ(::lchown((d + "/node1.sock").c_str(), kOther, kOther), 0);
                }),
       &mine, true, false, "holds node1.sock of nobody (uid 65534)"},
      {"another user's",
       dir_with(0755,
                [](const std::string& d) { ASSERT_EQ(::chown(d.c_str(), kOther, kOther), 0); }),
       &mine, true, false, "belongs to nobody (uid 65534)"},
  };
  for (const Case& c : cases) {
    // Without root these cases are passed over silently and the rest still run.
    if (c.needs_root && !root) continue;
    TempDir tmp;
    const std::string dir = tmp.File("console");
    if (c.make) c.make(dir);
    // Taken after make has run, so that the comparison below shows only what PrepareConsoleDir()
    // did.
    const std::string before = c.make ? Owners(dir) : "";
    std::string error;
    std::vector<std::string> warnings;
    EXPECT_EQ(PrepareConsoleDir(dir, *c.access, &error, &warnings), c.used)
        << c.what << ": " << error;
    const std::string said = c.used ? (warnings.empty() ? "" : warnings[0]) : error;
    if (*c.said == '\0')
      EXPECT_EQ(said, "") << c.what;
    else
      EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
    if (c.make) {
      EXPECT_EQ(Owners(dir), before) << c.what;
    } else {
      struct stat st;
      ASSERT_EQ(::stat(dir.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 07777, c.made_mode) << c.what;
    }
  }
  // With named users the socket is open to all, and the check of the peer's credentials decides;
  // with the door's own user alone, the file mode already keeps others out.
  EXPECT_EQ(ConsoleSocketMode(open_to_users), 0666u);
  EXPECT_EQ(ConsoleSocketMode(mine), 0600u);

  // A plain file, and a directory whose parent is missing.
  TempDir tmp;
  std::string error;
  testing_support::WriteFileBytes(tmp.File("file"), "x");
  EXPECT_FALSE(PrepareConsoleDir(tmp.File("file"), mine, &error));
  // Only the last part of the path may be created: "no" is missing, so "no/such" fails with advice
  // instead of a chain of new directories.
  EXPECT_FALSE(PrepareConsoleDir(tmp.File("no/such"), mine, &error));
  EXPECT_NE(error.find("cannot make"), std::string::npos) << error;
  // The fix makes the directory; it never opens up the one above.
  EXPECT_NE(error.find("as root: install -d -o "), std::string::npos) << error;
  EXPECT_NE(error.find(" -m 0700 " + tmp.File("no/such")), std::string::npos) << error;
  EXPECT_EQ(error.find("chown"), std::string::npos) << error;
  EXPECT_EQ(error.find("chmod"), std::string::npos) << error;
}

TEST(ConsoleDir, NodesAreFoundBySocketName) {
  // The files are plain and empty, so the name alone decides. A missing number, a leading zero, a
  // letter and a further suffix are all passed over.
  TempDir tmp;
  for (const char* name : {"node3.sock", "node12.sock", "node1.sock", "node.sock", "node07.sock",
                           "nodex.sock", "node4.sock.old", "other"})
    testing_support::WriteFileBytes(tmp.File(name), "");
  // Filled beforehand to show that the result replaces the old content and is not added to it.
  std::vector<int> nodes = {7};
  std::string error;
  ASSERT_TRUE(ConsoleNodes(tmp.path(), &nodes, &error)) << error;
  // In order of number and not of name, by which 12 would come before 3.
  EXPECT_EQ(nodes, (std::vector<int>{1, 3, 12}));
  // No directory yet: no door has started there.
  ASSERT_TRUE(ConsoleNodes(tmp.File("missing"), &nodes, &error)) << error;
  EXPECT_TRUE(nodes.empty());
  // A file where the directory should be cannot be read as one.
  EXPECT_FALSE(ConsoleNodes(tmp.File("other"), &nodes, &error));
  EXPECT_EQ(error,
            "the console directory " + tmp.File("other") + " cannot be read: Not a directory");
}

TEST(ConsoleListener, StatusWatchAndBadHellosEachGetTheirLine) {
  ListenerFixture f;
  struct stat st;
  ASSERT_EQ(::stat(ConsoleSocketPath(f.dir, 2).c_str(), &st), 0);
  // Nobody but the door's user is allowed here, so the mode is the narrow one.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  int c = Connect(f.listener.path());
  Send(c, Hello("status"));
  EXPECT_EQ(LineFor(f.listener, c, f.status), FormatStatus(f.status));
  char b;
  EXPECT_EQ(::recv(c, &b, 1, 0), 0) << "closed after the status";
  ::close(c);

  const int w = Connect(f.listener.path());
  // The hello may come in pieces.
  Send(w, "KONVERSO-CONSOLE 1 wa");
  // This round takes "wa" out of the socket and finds no newline; the listener has to keep the
  // piece until "tch" completes the word.
  f.listener.Service(f.status, 0);
  Send(w, "tch cp437 80x25\n");
  EXPECT_EQ(LineFor(f.listener, w, f.status), FormatStatus(f.status));
  ConsoleStatus paging = f.status;
  paging.state = ConsoleStatus::State::kPaging;
  paging.reason = "Frage";
  // The watcher sends nothing this time: the changed status reaches it through Broadcast() at the
  // end of Service().
  EXPECT_EQ(LineFor(f.listener, w, paging), FormatStatus(paging));
  // No line for a status that did not change.
  EXPECT_EQ(LineFor(f.listener, w, paging, nullptr, 50), "");

  // The first is no hello at all, the second names protocol version 9; both must get a refusal
  // line and not just a closed connection.
  for (const char* bad : {"HELLO\n", "KONVERSO-CONSOLE 9 attach utf8 80x25\n"}) {
    c = Connect(f.listener.path());
    Send(c, bad);
    EXPECT_TRUE(ParseRefusal(LineFor(f.listener, c, f.status))) << bad;
    ::close(c);
  }
  // A hello that never comes is dropped when its time is up.
  c = Connect(f.listener.path());
  f.listener.Service(f.status, 0);
  // Accepted at time 0, the silent connection is due at 0 + 5000. The watcher is still connected
  // but has no deadline, which is why -1 is right once the silent one has gone.
  EXPECT_EQ(f.listener.NextDeadline(), kHelloTimeoutMs);
  f.listener.Service(f.status, kHelloTimeoutMs);
  EXPECT_EQ(f.listener.NextDeadline(), -1);
  EXPECT_EQ(::recv(c, &b, 1, 0), 0);
  ::close(c);
  ::close(w);
}

// Connections that never say hello hold the places for a second at most;
// then each new one takes the place of the oldest silent one.
TEST(ConsoleListener, SilentConnectionsGiveWayToANewOneAfterASecond) {
  ListenerFixture f;
  std::vector<int> silent;
  // Eight is the listener's limit for connections without a hello, so these take every place.
  for (int i = 0; i < 8; ++i) silent.push_back(Connect(f.listener.path()));
  f.listener.Service(f.status, 0);
  int c = Connect(f.listener.path());
  // At 999 ms the oldest is one millisecond too young to give way, so the ninth is refused.
  f.listener.Service(f.status, kHelloGiveWayMs - 1);
  std::string line;
  // The refusal is already sent when Service() returns, so this blocking read does not hang; the
  // newline is left out of the line.
  for (char b; ::recv(c, &b, 1, 0) == 1 && b != '\n';) line += b;
  EXPECT_EQ(ParseRefusal(line),
            std::optional<std::string>("too many connections at once; try again"));
  ::close(c);

  c = Connect(f.listener.path());
  Send(c, Hello("attach"));
  // At 1000 ms one silent connection goes, and the new one is accepted and its hello read in the
  // same round. The attach event therefore comes from this call; LineFor() then fetches the line
  // already sent.
  std::vector<ConsoleListener::Event> events = f.listener.Service(f.status, kHelloGiveWayMs);
  EXPECT_EQ(LineFor(f.listener, c, f.status, &events), "OK\n");
  EXPECT_EQ(events.size(), 1u);
  int closed = 0;
  for (int s : silent) {
    char b;
    // Zero means that the listener closed this end; a connection still held gives -1, as nothing
    // waits to be read.
    if (::recv(s, &b, 1, MSG_DONTWAIT) == 0) ++closed;
    ::close(s);
  }
  EXPECT_EQ(closed, 1) << "only one place was needed";
  ::close(c);
}

TEST(ConsoleListener, ASpyBecomesAnEndpointThatAskedToWatch) {
  ListenerFixture f;
  const int c = Connect(f.listener.path());
  Send(c, Hello("spy"));
  std::vector<ConsoleListener::Event> events;
  EXPECT_EQ(LineFor(f.listener, c, f.status, &events), "OK\n");
  ASSERT_EQ(events.size(), 1u);
  // A spy arrives as the same kind of event as an attach; only the endpoint tells them apart.
  ASSERT_EQ(events[0].kind, ConsoleListener::Event::Kind::kAttach);
  EXPECT_TRUE(events[0].console->spy());
  ::close(c);
}

TEST(ConsoleListener, AnAttachBecomesAnEndpointWithTheClientsTerminal) {
  ListenerFixture f;
  const int c = Connect(f.listener.path());
  // Keys right behind the hello belong to the session, not to the hello.
  Send(c, Hello("attach") + Frame(FrameType::kKeys, "ab"));
  std::vector<ConsoleListener::Event> events;
  EXPECT_EQ(LineFor(f.listener, c, f.status, &events), "OK\n");
  ASSERT_EQ(events.size(), 1u);
  ASSERT_EQ(events[0].kind, ConsoleListener::Event::Kind::kAttach);
  ConsoleEndpoint& ep = *events[0].console;
  EXPECT_FALSE(ep.spy());
  EXPECT_EQ(ep.cols(), 100);
  EXPECT_EQ(ep.rows(), 30);
  EXPECT_EQ(ep.charset(), platform::Charset::kUtf8);
  bool closed = false;
  EXPECT_EQ(ep.Read(&closed), "ab");
  EXPECT_FALSE(closed);
  ::close(c);
}

TEST(ConsoleListener, AStaleSocketIsReplacedALiveOneNeverIs) {
  TempDir tmp;
  ConsoleAccess access;
  access.door_uid = ::getuid();
  const std::string path = tmp.File("node5.sock");
  std::string error;
  {
    // A door killed with its socket still there: fork one and kill it.
    const pid_t pid = ::fork();
    // The child opens the listener and sleeps. SIGKILL keeps its destructor from running, so the
    // file stays behind, and the parent reaps the child before it tries the path.
    if (pid == 0) {
      ConsoleListener l;
      std::string e;
      if (!l.Open(path, 5, access, &e)) _exit(1);
      ::pause();
      _exit(0);
    }
    // Waits up to 400 times 5 ms, two seconds, for the file. It appears with bind(), so the child
    // may not listen yet when it is killed; its socket is dead in either case.
    for (int i = 0; i < 400 && ::access(path.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  ASSERT_EQ(::access(path.c_str(), F_OK), 0) << "the killed door left its socket";
  ConsoleListener first;
  ASSERT_TRUE(first.Open(path, 5, access, &error)) << error;

  ConsoleListener second;
  // Nobody calls Service() on the first listener at this point; the probe still connects because
  // the kernel puts it in the backlog.
  EXPECT_FALSE(second.Open(path, 5, access, &error));
  EXPECT_NE(error.find("another door answers"), std::string::npos) << error;
  // The first door still serves its console.
  const int c = Connect(path);
  ASSERT_GE(c, 0);
  Send(c, Hello("status"));
  ConsoleStatus s;
  s.node = 5;
  // The first listener also finds the second one's probe in its backlog, already closed, and has
  // to get past it to the real client.
  EXPECT_EQ(LineFor(first, c, s), FormatStatus(s));
  ::close(c);

  // A file of another kind is never removed.
  const std::string file = tmp.File("node6.sock");
  testing_support::WriteFileBytes(file, "data");
  EXPECT_FALSE(second.Open(file, 6, access, &error));
  EXPECT_NE(error.find("no socket"), std::string::npos) << error;
  EXPECT_EQ(testing_support::ReadFileBytes(file), "data");

  // Closing removes the file, but not one another door has put there since.
  first.Close();
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  // Now the second listener owns the name. Unlinking its file frees the name while its socket
  // lives on, so the third can bind there and gets a new inode.
  ASSERT_TRUE(second.Open(path, 5, access, &error)) << error;
  ::unlink(path.c_str());
  ConsoleListener third;
  ASSERT_TRUE(third.Open(path, 5, access, &error)) << error;
  // The inode at the path is no longer the one the second listener noted, so it must leave the
  // file in place.
  second.Close();
  EXPECT_EQ(::access(path.c_str(), F_OK), 0);
}

// Runs `body` in a child process that has become `uid`; its exit status.
int AsUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups,
           const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The order matters: after setuid() the process has lost the right to change its groups. 99 is
    // used by none of the bodies below, so a failed switch cannot pass for a result.
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
      _exit(99);
    // _exit() keeps the child from running the test's destructors, which would remove the
    // temporary directory under the parent.
    _exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ConsoleListener, OnlyTheDoorsUserRootAndTheAllowedGetIn) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to connect as other users";
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0755);
  const std::string dir = tmp.File("console");
  ConsoleAccess access;
  access.door_uid = 0;
  access.users = {1234};
  access.has_group = true;
  access.group = 4321;
  std::string error;
  ASSERT_TRUE(PrepareConsoleDir(dir, access, &error)) << error;
  ConsoleListener l;
  ASSERT_TRUE(l.Open(ConsoleSocketPath(dir, 1), 1, access, &error)) << error;
  struct stat st;
  ASSERT_EQ(::stat(l.path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u) << "users beyond the door's own reach the peer check";

  ConsoleStatus s;
  s.node = 1;
  // Tells the door's thread to end. The logs are written by that thread alone and read only after
  // join(), so they need no lock.
  std::atomic<bool> stop{false};
  std::vector<std::string> logs;
  // The listener needs a thread of its own because the main thread waits in AsUser() for a child
  // that waits for its answer.
  std::thread door([&] {
    while (!stop) {
      for (auto& e : l.Service(s, 0)) logs.push_back(e.log);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  // The child's exit code tells how far it came: 0 status received, 1 the expected refusal, 2 no
  // connection, 3 some other line, 4 the node not found in the directory.
  auto attempt = [&](uid_t uid, gid_t gid, std::vector<gid_t> groups = {}) {
    return AsUser(uid, gid, groups, [&] {
      // Found by listing the directory, as konverso --console finds doors.
      std::vector<int> nodes;
      std::string error;
      if (!ConsoleNodes(dir, &nodes, &error) || nodes != std::vector<int>{1}) return 4;
      const int c = Connect(l.path());
      if (c < 0) return 2;
      Send(c, Hello("status"));
      std::string line;
      char ch;
      while (::recv(c, &ch, 1, 0) == 1 && ch != '\n') line += ch;
      if (line.starts_with("STATUS ")) return 0;
      return ParseRefusal(line).value_or("").starts_with(
                 "uid 5555 may not use the console of node 1")
                 ? 1
                 : 3;
    });
  };
  EXPECT_EQ(attempt(1234, 1234), 0) << "a named user";
  EXPECT_EQ(attempt(1300, 4321), 0) << "the group as the primary group";
  EXPECT_EQ(attempt(1301, 1301, {9, 4321}), 0) << "the group as a supplementary group";
  EXPECT_EQ(attempt(5555, 5555, {9}), 1) << "anyone else";
  stop = true;
  door.join();
  // Three users were let in and one was refused once, so there is exactly one line, without a
  // count of untold refusals.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0], "Console: uid 5555 was refused; RADU.INI [console] does not allow it.");

  // With a group only, its members list the directory and no one else does.
  ConsoleAccess group_only = access;
  // Without named users the directory is closed to others: it goes to the group with mode 0750,
  // where the 5 lets members list and enter it.
  group_only.users.clear();
  const std::string group_dir = tmp.File("group");
  ASSERT_TRUE(PrepareConsoleDir(group_dir, group_only, &error)) << error;
  ASSERT_EQ(::stat(group_dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(st.st_gid, 4321u);
  // Exit code 0 means listed, 1 failed with exactly the message in why, 2 failed with another. The
  // uid also serves as primary group, so 1301 gets in through its supplementary group alone.
  auto lists = [&](uid_t uid, std::vector<gid_t> groups, const std::string& why) {
    return AsUser(uid, uid, groups, [&] {
      std::vector<int> nodes;
      std::string error;
      if (ConsoleNodes(group_dir, &nodes, &error)) return 0;
      return error == why ? 1 : 2;
    });
  };
  EXPECT_EQ(lists(1301, {4321}, ""), 0);
  EXPECT_EQ(lists(5555, {9},
                  "the console directory " + group_dir +
                      " cannot be read: Permission denied (it belongs to root (uid 0))"),
            1);
}

TEST(ConsoleAccess, NamesBecomeIdsAndTheSupplementaryGroupsCount) {
  KitSettings s;
  // A known name and a plain number both become uids. The unknown user and the unknown group are
  // left out with one warning each, which makes the two counted below.
  s.console_users = {"root", "1001", "no-such-user-here"};
  s.console_group = "no-such-group-here";
  std::vector<std::string> warnings;
  const ConsoleAccess a = ResolveConsoleAccess(s, 500, &warnings);
  EXPECT_EQ(a.users, (std::vector<uid_t>{0, 1001}));
  EXPECT_FALSE(a.has_group);
  EXPECT_EQ(warnings.size(), 2u);

  ConsoleAccess g;
  g.door_uid = 500;
  g.has_group = true;
  g.group = 77;
  // In order: the door's own user, root, the group as primary, the group as supplementary, a user
  // with other groups only, and 1001, which was resolved into the first access but is not named in
  // this one.
  const struct {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
    bool may;
  } cases[] = {
      {500, 1, {}, true},      {0, 1, {}, true},        {600, 77, {}, true},
      {600, 1, {5, 77}, true}, {600, 1, {5, 6}, false}, {1001, 1, {}, false},
  };
  for (const auto& c : cases) {
    PeerCredentials p;
    p.uid = c.uid;
    p.gid = c.gid;
    p.groups = c.groups;
    EXPECT_EQ(MayAttach(g, p), c.may) << c.uid;
  }
  // The kernel's word on a real socket pair.
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  PeerCredentials me;
  // This process made both ends, so the peer it reads about is itself.
  ASSERT_TRUE(ReadPeerCredentials(sv[0], &me));
  EXPECT_EQ(me.uid, ::getuid());
  EXPECT_EQ(me.pid, ::getpid());
  ::close(sv[0]);
  ::close(sv[1]);
}

}  // namespace
}  // namespace kit
