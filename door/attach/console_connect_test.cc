// A socket another user planted in the console directory while it was open
// to them: the console client finds out who holds it before it says a word.
#include "door/attach/console_connect.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "door/attach/console_dir.h"
#include "platform/unique_fd.h"
#include "testing/temp_dir.h"

namespace kit {
namespace {

// Another user's program on a socket at `path` (making its directory
// first when asked): it counts what reaches it and ends 0 when nothing did.
// Returns once it listens.
pid_t PlantSocket(const std::string& path, bool make_dir) {
  int ready[2];
  EXPECT_EQ(::pipe(ready), 0);
  const pid_t planter = ::fork();
  if (planter == 0) {
    // nobody's program: it counts what reaches it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(100);
    if (make_dir && ::mkdir(path.substr(0, path.rfind('/')).c_str(), 0755) != 0) _exit(103);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0)
      _exit(101);
    (void)!::write(ready[1], "r", 1);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) _exit(102);
    const int c = ::accept(fd, nullptr, nullptr);
    size_t got = 0;
    char buf[256];
    for (ssize_t n; (n = ::read(c, buf, sizeof buf)) > 0;) got += static_cast<size_t>(n);
    _exit(got == 0 ? 0 : 1);
  }
  ::close(ready[1]);
  char r;
  EXPECT_EQ(::read(ready[0], &r, 1), 1);
  ::close(ready[0]);
  return planter;
}

TEST(ConsoleConnect, ASocketPlantedByAnotherUserGetsNoByte) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to be another user";
  testing_support::TempDir tmp;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0755), 0);
  const std::string dir = tmp.File("console");
  const std::string path = kit::ConsoleSocketPath(dir, 1);
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);  // open to all for a while
  const pid_t planter = PlantSocket(path, false);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);  // closed again, the socket stays

  std::string error;
  EXPECT_FALSE(ConnectConsoleSocket(path, ::getuid(), &error).valid());
  EXPECT_EQ(error, "the socket " + path +
                       " is held by nobody (uid 65534), not by the doors' user root (uid 0); "
                       "nothing was sent to it");
  int status = 0;
  ASSERT_EQ(::waitpid(planter, &status, 0), planter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the planted socket got bytes";

  // And a door does not take the directory over.
  kit::ConsoleAccess door;
  door.door_uid = 0;
  EXPECT_FALSE(kit::PrepareConsoleDir(dir, door, &error));
  EXPECT_NE(error.find("holds node1.sock of nobody (uid 65534)"), std::string::npos) << error;
}

// The console directory RADU.INI names is not made yet, in a directory that
// every user may write (sticky, as /tmp is): another user makes it and
// plants a node's socket there. Its directory and its socket are that
// user's, not the doors' user's, the owner of the program directory: the
// console says why and sends nothing.
TEST(ConsoleConnect, ADirectoryAnotherUserMadeUnderASharedOneIsNoDoors) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to be another user (useradd or nobody)";
  testing_support::TempDir tmp, home;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 01777), 0);
  const std::string dir = tmp.File("konverso");
  const std::string path = kit::ConsoleSocketPath(dir, 5);
  testing_support::WriteFileBytes(home.File("RADU.INI"), "[console]\ndir = " + dir + "\n");
  const pid_t planter = PlantSocket(path, true);

  std::string found, error;
  uid_t doors_user = 1;
  std::vector<std::string> warnings;
  ASSERT_TRUE(FindConsoleDir(home.path(), &found, &doors_user, &error, &warnings)) << error;
  EXPECT_EQ(found, dir);
  EXPECT_EQ(doors_user, 0u);
  EXPECT_FALSE(ConnectConsoleSocket(path, doors_user, &error).valid());
  EXPECT_EQ(error, "the socket " + path +
                       " is held by nobody (uid 65534), not by the doors' user root (uid 0); "
                       "nothing was sent to it");
  int status = 0;
  ASSERT_EQ(::waitpid(planter, &status, 0), planter);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the planted socket got bytes";
}

// Without a second user: the sysop's own directory and socket, under a
// directory every user may write and that is not sticky, where anyone could
// have put another directory in its place.
TEST(ConsoleConnect, AConsoleDirectoryUnderOneEveryUserMayWriteIsRefused) {
  testing_support::TempDir tmp, home;
  const std::string shared = tmp.File("shared"), dir = shared + "/konverso";
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  const std::string path = kit::ConsoleSocketPath(dir, 1);
  platform::UniqueFd door(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  ASSERT_EQ(::bind(door.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(door.get(), 4), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  testing_support::WriteFileBytes(home.File("RADU.INI"), "[console]\ndir = " + dir + "\n");
  std::string found, error;
  uid_t doors_user = 0;
  std::vector<std::string> warnings;
  ASSERT_TRUE(FindConsoleDir(home.path(), &found, &doors_user, &error, &warnings)) << error;
  EXPECT_FALSE(ConnectConsoleSocket(path, doors_user, &error).valid());
  EXPECT_NE(error.find("(mode 0777) can be written by every user"), std::string::npos) << error;
  const platform::UniqueFd console(::accept4(door.get(), nullptr, nullptr, SOCK_NONBLOCK));
  ASSERT_TRUE(console.valid());
  char byte;
  EXPECT_EQ(::recv(console.get(), &byte, 1, 0), 0) << "the socket got a byte";
}

}  // namespace
}  // namespace kit
