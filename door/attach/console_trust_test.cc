// The console client's check of a socket before it sends a byte: who holds
// it, and whether its directory and those above it could be another user's
// doing.
#include "door/attach/console_trust.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/unique_fd.h"
#include "testing/temp_dir.h"

namespace kit {
namespace {

// Binds and listens but never accepts: the backlog alone lets Connect() finish within the same
// thread. The returned descriptor keeps the listener open, so the caller must hold it during the
// check.
platform::UniqueFd Listen(const std::string& path) {
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
  EXPECT_EQ(::listen(fd.get(), 4), 0);
  return fd;
}

platform::UniqueFd Connect(const std::string& path) {
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
  return fd;
}

// Each case builds shared/console/node1.sock in a fresh temporary directory, sets the modes and
// connects to it. This process holds both ends of the socket, so the holder's check passes and the
// directories alone decide the result.
TEST(TrustConsoleSocket, ADirectoryAnotherUserCouldHaveMadeOrReplacedIsRefused) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    mode_t parent, dir;  // the modes of the console directory and the one above
    bool others_dir;     // the console directory belongs to nobody (root only)
    const char* said;    // empty: trusted
  };
  // With 0777 above and 0700 below, the console directory itself passes and the climb then stops
  // at the parent, which has no sticky bit. The last case ends earlier, at the owner of the
  // console directory, before its sticky parent is looked at.
  const Case cases[] = {
      {"a directory of the doors' user", 0755, 0700, false, ""},
      {"in a sticky directory such as /tmp", 01777, 0700, false, ""},
      {"opened to the allowed users", 0755, 0755, false, ""},
      {"under a directory every user can write", 0777, 0700, false,
       "(mode 0777) can be written by every user, who could put another in its place"},
      {"a console directory others can write", 0755, 0777, false,
       "(mode 0777) can be written by other users"},
      {"made by another user in a sticky directory", 01777, 0755, true,
       "belongs to nobody (uid 65534), not to the doors' user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.others_dir && !root) continue;  // only root can give a directory away
    testing_support::TempDir tmp;
    char* real = ::realpath(tmp.path().c_str(), nullptr);
    const std::string parent = std::string(real) + "/shared";
    ::free(real);
    ::chmod(tmp.path().c_str(), 0755);
    ASSERT_EQ(::mkdir(parent.c_str(), 0700), 0);
    const std::string dir = parent + "/console", path = dir + "/node1.sock";
    ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
    const platform::UniqueFd door = Listen(path);
    // The modes are set with chmod because mkdir's mode is cut by the umask: under 022 a wanted
    // 0777 would come out as 0755. It is done after Listen(), when the socket is already in place.
    ASSERT_EQ(::chmod(parent.c_str(), c.parent), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.dir), 0);
    if (c.others_dir) {
      ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    }
    const platform::UniqueFd console = Connect(path);
    std::string error;
    pid_t holder = 0;
    // Our own uid stands for the doors' user, so a directory made here counts as the door's until
    // chown gives it to 65534.
    const bool trusted = TrustConsoleSocket(console.get(), path, ::getuid(), &error, &holder);
    EXPECT_EQ(trusted, c.said[0] == '\0') << error;
    if (trusted) {
      // The peer is the listener made by this same process, hence our own pid.
      EXPECT_EQ(holder, ::getpid());
    } else {
      EXPECT_NE(error.find(c.said), std::string::npos) << error;
      EXPECT_NE(error.find("nothing was sent to it"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace kit
