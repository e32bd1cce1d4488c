/*
 * Compares the owner of the program directory with the effective user and turns the result into a
 * CheckView plus one finding that names the view. The cases run from owner, through a directory of
 * root's, to root switching user, and whatever is left falls to a view judged for the owner.
 */
#include "door/app/home_view.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace door {
namespace {

// Drops trailing slashes for the messages: "/bbs//" becomes "/bbs", while "/" stays because the
// last character is kept.
std::string WithoutSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

}  // namespace

CheckView TakeCheckView(const std::string& program_dir, HomeFinding* said) {
  struct stat st {};
  const uid_t me = ::geteuid();
  // If stat fails, the caller counts as the owner, so one of the first two branches returns.
  const uid_t owner = ::stat(program_dir.c_str(), &st) == 0 ? st.st_uid : me;
  const std::string home = WithoutSlash(program_dir);
  if (owner == me && me != 0) {
    const CheckView v = OwnView(program_dir);
    *said = {HomeFinding::kOk,
             "the check takes the view of user " + v.name + ", who owns the program directory " +
                 home + " and runs the door",
             0};
    return v;
  }
  if (owner == 0) {
    // A door of root's: the view of whoever runs the check, who should be
    // the BBS's user.
    const CheckView v = OwnView(program_dir);
    *said = {HomeFinding::kWarning,
             "the program directory " + home +
                 " belongs to root; the door must not run as root: give it to the BBS's user "
                 "(as root: chown -R USER " +
                 home + "); the check takes the view of user " + v.name,
             0};
    return v;
  }
  const passwd* pw = ::getpwuid(owner);
  // Copied into a string because the later getpwuid call may overwrite the static entry pw points
  // to.
  const std::string name = pw != nullptr ? pw->pw_name : "uid " + std::to_string(owner);
  // Groups and gid must change before setuid, which gives up the privilege both need. An owner
  // without a passwd entry skips the switch.
  if (me == 0 && pw != nullptr && ::initgroups(pw->pw_name, pw->pw_gid) == 0 &&
      ::setgid(pw->pw_gid) == 0 && ::setuid(owner) == 0) {
    *said = {HomeFinding::kOk,
             "run by root, the check takes the view of user " + name +
                 ", who owns the program directory " + home + " and runs the door",
             0};
    return OwnView(program_dir);
  }
  const CheckView v = ViewOf(owner, program_dir);
  const passwd* self = ::getpwuid(me);
  const std::string me_name = self != nullptr ? self->pw_name : "uid " + std::to_string(me);
  *said = {HomeFinding::kWarning,
           "run by user " + me_name + ", not by " + name + ", who owns the program directory " +
               home + " and runs the door: the files are read as " + me_name +
               ", the places the door writes are judged by their modes for " + name + "; sudo -u " +
               name + " konverso --check --home " + home + " checks as " + name,
           0};
  return v;
}

}  // namespace door
