/*
 * Decides where the nodes' sockets live, prepares that directory for a door and lists the nodes
 * for a client. PrepareConsoleDir makes or opens the directory and from then on works on the
 * descriptor, not the name; a directory that was already there goes to CheckExisting and is never
 * altered, while a new one gets its group and mode. ConsoleDirMode serves both branches, as the
 * mode to set or the one to compare with. ConsoleNodes reads back the names that ConsoleSocketPath
 * builds, so the two must change together.
 */
#include "door/attach/console_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/decimal.h"
#include "platform/unique_fd.h"

namespace kit {

std::string ConsoleDirPath(const std::string& configured, uid_t uid, const char* xdg_runtime_dir) {
  if (!configured.empty()) return configured;
  // An empty or relative value counts as unset: for uid 1000 the result is then
  // /tmp/konverso-1000.
  if (xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/')
    return std::string(xdg_runtime_dir) + "/konverso";
  return "/tmp/konverso-" + std::to_string(uid);
}

mode_t ConsoleSocketMode(const ConsoleAccess& a) {
  // Single allowed users need not share a group, so the bits for others must be open, and this
  // case has to come before the group's.
  if (a.OpenToUsers()) return 0666;
  return a.has_group ? 0660 : 0600;
}

namespace {

std::string Octal(mode_t mode) {
  char octal[8];
  // The mask drops the file type, so a directory's 040755 prints as 0755. Four digits and the NUL
  // fit the buffer.
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
  return octal;
}

// An existing directory is the sysop's (or a service manager's), not the
// door's: it is used as it is, and only when nothing in it can be anyone
// else's doing. Another user who could write there could have planted a
// node's socket that a console would talk to.
bool CheckExisting(int fd, const struct stat& st, const std::string& dir, const ConsoleAccess& a,
                   std::string* error, std::vector<std::string>* warnings) {
  const std::string left = "; it is not used and is left as it is";
  // Unlike in FindConsoleDir, the sticky bit is no excuse here: 01777 is refused, since it still
  // lets others add entries.
  if ((st.st_mode & 022) != 0) {
    *error = "the console directory " + dir + " (mode " + Octal(st.st_mode) +
             ") can be written by other users" + left;
    return false;
  }
  // closedir() also closes the stream's descriptor, so the stream gets a duplicate and the
  // caller's fd stays usable.
  platform::UniqueFd list_fd(::dup(fd));
  DIR* d = list_fd.valid() ? ::fdopendir(list_fd.get()) : nullptr;
  if (d == nullptr) {
    *error = "the console directory " + dir + " cannot be read: " + std::strerror(errno);
    return false;
  }
  // Released only after fdopendir succeeded. Before that list_fd must still close the duplicate,
  // and afterwards a second close could hit an unrelated descriptor.
  list_fd.release();  // the stream owns it now
  bool ok = true;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    struct stat entry;
    // Looking up through fd stays in the directory that was opened, even if its name now leads
    // elsewhere. A symbolic link is judged by its own owner, not its target's. An entry that
    // cannot be examined, such as one removed meanwhile, is passed over.
    if (::fstatat(fd, e->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0 || entry.st_uid == a.door_uid)
      continue;
    *error = "the console directory " + dir + " holds " + std::string(name) + " of " +
             DescribeUser(entry.st_uid) + left;
    ok = false;
    break;
  }
  ::closedir(d);
  if (!ok) return false;
  const mode_t wanted = ConsoleDirMode(a);
  // Only missing bits count. With 0750 wanted, a mode of 0700 gives the warning and 0755 does not.
  if (warnings != nullptr && (st.st_mode & wanted & 0777) != (wanted & 0777))
    warnings->push_back("the console directory " + dir + " keeps its mode " + Octal(st.st_mode) +
                        "; the users RADU.INI [console] allows need " + Octal(wanted) +
                        " to find the doors");
  return true;
}

}  // namespace

mode_t ConsoleDirMode(const ConsoleAccess& a) {
  // Group and others get read to list the names and execute to reach the sockets, but no write, or
  // CheckExisting would refuse the door's own directory at its next start.
  return a.OpenToUsers() ? 0755 : a.has_group ? 0750 : 0700;
}

bool PrepareConsoleDir(const std::string& dir, const ConsoleAccess& a, std::string* error,
                       std::vector<std::string>* warnings) {
  // Starts at 0700 so that nobody else gets in before the group and the final mode are set. EEXIST
  // is no failure: it selects the checks for an existing directory.
  const bool made = ::mkdir(dir.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) {
    const int err = errno;
    *error = "cannot make the console directory " + dir + ": " + std::strerror(err);
    // The directory above is another's (/run, say): it is made for the
    // door's user, never opened up.
    if (err == EACCES || err == EPERM || err == ENOENT) {
      // A uid without an account entry is shown as its number.
      const passwd* pw = ::getpwuid(a.door_uid);
      const std::string owner = pw != nullptr ? pw->pw_name : std::to_string(a.door_uid);
      *error += " (make it for " + owner + " as root: install -d -o " + owner + " -m " +
                Octal(ConsoleDirMode(a)) + " " + dir +
                ", or leave RADU.INI [console] dir out for console in the program directory)";
    }
    return false;
  }
  // Opened without following a link, then judged by what was opened: a
  // directory swapped in between the checks cannot slip through.
  const platform::UniqueFd dir_fd(
      ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const int fd = dir_fd.get();
  if (fd < 0) {
    struct stat st;
    // The errno of open() does not plainly tell a link from another non-directory, so lstat()
    // looks at the name itself.
    const bool link = ::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    *error = "the console directory " + dir +
             (link ? " is a symbolic link; it is not used"
                   : std::string(" cannot be opened: ") + std::strerror(errno));
    return false;
  }
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && st.st_uid != a.door_uid) {
    *error = "the console directory " + dir + " belongs to " + DescribeUser(st.st_uid) +
             ", not to this door's user " + DescribeUser(a.door_uid) + "; it is not used";
    ok = false;
  }
  if (ok && !made) ok = CheckExisting(fd, st, dir, a, error, warnings);
  // The door's own directory gets the mode and group of the setting.
  if (ok && made && a.has_group && !a.OpenToUsers() && st.st_gid != a.group &&
      ::fchown(fd, static_cast<uid_t>(-1), a.group) != 0) {
    *error = "the console directory " + dir + " cannot be given the group " +
             std::to_string(a.group) + ": " + std::strerror(errno);
    ok = false;
  }
  // The mode follows the group: 0750 set first would briefly admit the directory's previous group.
  // fchmod() also restores bits that the umask took from mkdir().
  const mode_t mode = ConsoleDirMode(a);
  if (ok && made && (st.st_mode & 07777) != mode && ::fchmod(fd, mode) != 0) {
    *error = "the console directory " + dir + " cannot be set to mode " + Octal(mode) + ": " +
             std::strerror(errno);
    ok = false;
  }
  return ok;
}

std::string ConsoleSocketPath(const std::string& dir, int node) {
  return dir + "/node" + std::to_string(node) + ".sock";
}

bool ConsoleNodes(const std::string& dir, std::vector<int>* nodes, std::string* error) {
  nodes->clear();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    // No directory means no doors: success, with the list already emptied.
    if (errno == ENOENT) return true;
    *error = "the console directory " + dir + " cannot be read: " + std::strerror(errno);
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0 && st.st_uid != ::getuid())
      *error += " (it belongs to " + DescribeUser(st.st_uid) + ")";
    return false;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (!name.starts_with("node") || !name.ends_with(".sock")) continue;
    // The 9 is "node" plus ".sock". The two cannot overlap, so the length never goes below zero:
    // "node12.sock" gives "12", and "node.sock" gives an empty string, refused below.
    const std::string_view digits = name.substr(4, name.size() - 9);
    int n = 0;
    // A leading zero is refused because "node07.sock" would be listed as 7, whose path is
    // node7.sock.
    if (!digits.empty() && digits[0] != '0' &&
        platform::ParseDecimal(digits, 1, std::numeric_limits<int>::max(), &n))
      nodes->push_back(n);
  }
  ::closedir(d);
  // readdir() promises no order.
  std::sort(nodes->begin(), nodes->end());
  return true;
}

}  // namespace kit
