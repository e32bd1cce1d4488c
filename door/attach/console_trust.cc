/*
 * Decides in three steps whether a connected console socket may be used, and the first failure
 * ends the check with its reason in *error. The kernel's record of the peer comes first, then the
 * real directory of the socket's path, then each directory from there up to the root. Parent()
 * gives both the starting directory and every step of the climb.
 */
#include "door/attach/console_trust.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "door/attach/console_access.h"

namespace kit {
namespace {

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Works on the text alone: "node1.sock" gives ".", "/tmp" gives "/", and "/" gives itself.
std::string Parent(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Why the directory `dir` (a real path) cannot be trusted, empty when it can.
std::string UntrustedDir(const std::string& dir, uid_t door_uid) {
  auto ours = [&](uid_t uid) { return uid == 0 || uid == door_uid || uid == ::getuid(); };
  const std::string none = "; nothing was sent to it";
  struct stat st;
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return "the console directory " + dir + " cannot be checked" + none;
  if (!ours(st.st_uid))
    return "the console directory " + dir + " belongs to " + DescribeUser(st.st_uid) +
           ", not to the doors' user " + DescribeUser(door_uid) + none;
  // 022 is the write bit of group and others, so 0755 passes and 0775 does not.
  if ((st.st_mode & 022) != 0)
    return "the console directory " + dir + " (mode " + Octal(st.st_mode) +
           ") can be written by other users" + none;
  // Looks at each directory with the entry below it: for /tmp/console the pairs are /tmp with
  // /tmp/console, then / with /tmp. `dir` must be absolute, since Parent(".") stays "." and would
  // never reach "/".
  for (std::string child = dir, up = Parent(dir); child != "/"; child = up, up = Parent(up)) {
    struct stat above, below;
    if (::lstat(up.c_str(), &above) != 0 || ::lstat(child.c_str(), &below) != 0)
      return "the directory " + up + " above the console directory cannot be checked" + none;
    if (!ours(above.st_uid))
      return "the directory " + up + " above the console directory belongs to " +
             DescribeUser(above.st_uid) + ", who could put another in its place" + none;
    if ((above.st_mode & S_IWOTH) == 0) continue;
    if ((above.st_mode & S_ISVTX) == 0)
      return "the directory " + up + " above the console directory (mode " + Octal(above.st_mode) +
             ") can be written by every user, who could put another in " + "its place" + none;
    // In a sticky directory an entry can be renamed or removed only by its owner, the directory's
    // owner or root, so the owner of `child` decides here.
    if (!ours(below.st_uid))
      return child + " in the shared directory " + up + " belongs to " +
             DescribeUser(below.st_uid) + ", not to the doors' user " + DescribeUser(door_uid) +
             none;
  }
  return {};
}

}  // namespace

bool TrustConsoleSocket(int fd, const std::string& path, uid_t door_uid, std::string* error,
                        pid_t* holder_pid) {
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0) {
    *error = std::string("the door's end of the socket cannot be checked: ") + std::strerror(errno);
    return false;
  }
  if (peer.uid != 0 && peer.uid != door_uid && peer.uid != ::getuid()) {
    *error = "the socket " + path + " is held by " + DescribeUser(peer.uid) +
             ", not by the doors' user " + DescribeUser(door_uid) + "; nothing was sent to it";
    return false;
  }
  // Links are resolved first, so that the climb meets the directories that really hold the socket.
  // The buffer is ours to free.
  char* real = ::realpath(Parent(path).c_str(), nullptr);
  if (real == nullptr) {
    *error = "the console directory of " + path + " cannot be checked: " + std::strerror(errno);
    return false;
  }
  const std::string dir = real;
  std::free(real);
  if (std::string why = UntrustedDir(dir, door_uid); !why.empty()) {
    *error = std::move(why);
    return false;
  }
  if (holder_pid != nullptr) *holder_pid = peer.pid;
  return true;
}

}  // namespace kit
