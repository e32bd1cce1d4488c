/*
 * Works out which directory the doors' consoles use and whose doors they are, then opens a checked
 * connection to one node's socket. FindConsoleDir has to run first: the directory it finds is what
 * MayWaitThere judges and callers build socket paths from, and its doors_user is what
 * ConnectConsoleSocket holds the socket's other end against. No state is kept between the calls,
 * so MayWaitThere reads the settings and the directory's owner afresh.
 */
#include "door/attach/console_connect.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "door/attach/console_access.h"
#include "door/attach/console_dir.h"
#include "door/attach/console_trust.h"
#include "door/bbs/kit_settings.h"
#include "platform/error_line.h"
#include "platform/executable.h"

namespace kit {

std::string ProgramDir(const std::string& home) {
  std::string dir = home.empty() ? platform::ExecutableDir() : home;
  // back() needs a non-empty string, so ExecutableDir() must return at least one character.
  // "/opt/bbs" becomes "/opt/bbs/", and a slash already there is not doubled.
  if (dir.back() != '/') dir += '/';
  return dir;
}

bool FindConsoleDir(const std::string& home, std::string* dir, uid_t* doors_user,
                    std::string* error, std::vector<std::string>* warnings) {
  struct stat st;
  *doors_user = ::getuid();
  if (!home.empty()) {
    const bool there = ::stat(home.c_str(), &st) == 0;
    if (!there || !S_ISDIR(st.st_mode)) {
      *error = "the program directory " + home +
               (there             ? std::string(" is no directory")
                : errno == ENOENT ? std::string(" does not exist")
                                  : std::string(": ") + std::strerror(errno));
      return false;
    }
    *doors_user = st.st_uid;
  }
  const std::string program_dir = ProgramDir(home);
  const KitSettings settings = ReadSettings(program_dir, warnings);
  *dir = ConsoleDirPath(settings.console_dir, ::getuid(), std::getenv("XDG_RUNTIME_DIR"));
  if (::stat(dir->c_str(), &st) != 0) return true;  // no door has made it yet
  // Mode 0775 or 0777 is refused and 0755 passes. A sticky 01777 passes too, though others can
  // still add sockets there, so the check of the peer in ConnectConsoleSocket remains necessary.
  if ((st.st_mode & 022) != 0 && !(st.st_mode & S_ISVTX)) {
    *error = "the console directory " + *dir +
             " can be written by others; a door there could be anyone's";
    return false;
  }
  // The default directory is the program directory's owner's, who runs its
  // doors: one of anyone else's could hold a false door.
  struct stat home_st;
  // Only the default path is held to this owner check. A directory that RADU.INI puts elsewhere
  // may have another owner and still be found.
  if (*dir == DefaultSettings(program_dir).console_dir &&
      ::stat(program_dir.c_str(), &home_st) == 0 && st.st_uid != home_st.st_uid) {
    *error = "the console directory " + *dir + " belongs to " + DescribeUser(st.st_uid) +
             ", not to " + DescribeUser(home_st.st_uid) +
             ", who owns the program directory; no door of it uses it";
    return false;
  }
  return true;
}

bool FindConsoleDirOrSay(const std::string& home, std::string* dir, uid_t* doors_user) {
  std::string error;
  std::vector<std::string> warnings;
  const bool found = FindConsoleDir(home, dir, doors_user, &error, &warnings);
  for (const std::string& w : warnings) platform::PrintErrorLine("konverso", w);
  if (!found) platform::PrintErrorLine("konverso", error);
  return found;
}

bool MayWaitThere(const std::string& home, const std::string& dir, std::string* error) {
  struct stat st;
  // A directory that cannot be examined has no owner to judge by, so waiting is allowed, as it is
  // before a door has made it.
  if (::stat(dir.c_str(), &st) != 0 || st.st_uid == ::getuid() || ::getuid() == 0) return true;
  const std::string program_dir = ProgramDir(home);
  // FindConsoleDir already gives its caller the warnings of ReadSettings, so they are dropped
  // here.
  std::vector<std::string> unused;
  const KitSettings settings = ReadSettings(program_dir, &unused);
  const ConsoleAccess access = ResolveConsoleAccess(settings, st.st_uid, &unused);
  PeerCredentials me;
  me.uid = ::getuid();
  me.gid = ::getgid();
  // The first call only counts the groups. The second may return fewer, or -1, so the list is cut
  // to its result: 5 counted and 3 returned leaves 3, and a failure leaves none.
  const int n = ::getgroups(0, nullptr);
  if (n > 0) {
    me.groups.resize(static_cast<size_t>(n));
    me.groups.resize(static_cast<size_t>(std::max(0, ::getgroups(n, me.groups.data()))));
  }
  if (MayAttach(access, me)) return true;
  *error = "you, " + DescribeUser(me.uid) + ", may not use the consoles of the doors of " +
           DescribeUser(st.st_uid) + " in " + dir + ": RADU.INI [console] of " + program_dir +
           " does not allow you (allow_users, allow_group)";
  return false;
}

platform::UniqueFd ConnectConsoleSocket(const std::string& path, uid_t doors_user,
                                        std::string* error, pid_t* door_pid) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The >= keeps room for the closing NUL, which the memcpy below copies too: a sun_path of 108
  // bytes takes at most 107 characters.
  if (path.size() >= sizeof a.sun_path) {
    *error = "the socket name " + path + " is too long";
    return platform::UniqueFd();
  }
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // Saved at once, because building the message may change errno.
    const int err = errno;
    *error = err == ECONNREFUSED ? "nothing answers (a socket left by a door that ended)"
             : err == EACCES     ? std::string("no permission to reach ") + path
             : err == ENOENT     ? std::string("no door waits for a console there")
                                 : std::string(std::strerror(err));
    return platform::UniqueFd();
  }
  // The check comes before the descriptor is handed out, so no caller can write to an unchecked
  // peer. On refusal fd closes on return, and the other end reads end of file.
  if (!TrustConsoleSocket(fd.get(), path, doors_user, error, door_pid)) return {};
  return fd;
}

}  // namespace kit
