/*
 * Judges whether one user can write each place the door needs, and words each refusal together
 * with its remedy. CheckHomeBeforeOpen confirms the program directory, reads configuration and
 * settings, and hands them to CheckWritePlaces, which combines a CheckView of the user with a list
 * of WritePlace entries. CheckConsoleDir must run before CheckPlaces, because it may add the
 * console directory to that list. Permission questions go through Allowed, and the first finding
 * that is an error ends the run through Stop.
 */
#include "door/core/home_check.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "door/attach/console_access.h"
#include "door/attach/console_dir.h"
#include "door/core/config.h"
#include "platform/dosfs.h"
#include "platform/error_line.h"
#include "platform/program_end.h"
#include "platform/read_file.h"
#include "platform/syslog_line.h"

namespace door {
namespace {

// getpwuid returns storage that a later lookup may overwrite, so the name is copied out at once. A
// uid without an entry becomes text such as "uid 1234".
std::string UserName(uid_t uid) {
  if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
  return "uid " + std::to_string(uid);
}

std::string Octal(mode_t mode) {
  // The mask drops the file-type bits, so a directory's 040750 prints as "0750"; four digits and
  // the ending null fit the buffer.
  char octal[8];
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode & 07777));
  return octal;
}

// Whether the view's user may `mode` (R_OK, W_OK, X_OK) the path. For the
// effective user the kernel says (ACLs included); for another user the
// modes of the path and of every directory above it.
bool Allowed(const CheckView& v, const std::string& path, int mode, int* err) {
  if (v.uid == ::geteuid()) {
    // AT_EACCESS makes the kernel judge by the effective ids; without it faccessat would answer
    // for the real ones.
    if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0) return true;
    *err = errno;
    return false;
  }
  // As in the kernel, exactly one class of bits counts: the owner's, else the group's, else the
  // others'. An owner refused by the owner bits gets no second chance through the others' bits.
  // Example: mode 0750 for a group member shifts by 3 to 075, whose low digit is 5; W_OK needs 2,
  // and 5 & 2 is 0, so the answer is EACCES.
  auto may = [&](const std::string& p, int want) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
      *err = errno;
      return false;
    }
    // Root passes whatever the bits say, but only after stat succeeded, so a missing path is still
    // reported.
    if (v.uid == 0) return true;
    int shift = 0;
    if (st.st_uid == v.uid) {
      shift = 6;
    } else if (std::find(v.groups.begin(), v.groups.end(), st.st_gid) != v.groups.end()) {
      shift = 3;
    }
    const mode_t need = ((want & R_OK) ? 4 : 0) | ((want & W_OK) ? 2 : 0) | ((want & X_OK) ? 1 : 0);
    if (((st.st_mode >> shift) & need) == need) return true;
    *err = EACCES;
    return false;
  };
  // Reaching a file needs search permission on the directories above it. For "/srv/bbs/x.log" this
  // asks X_OK of "/srv/bbs" and then "/srv"; the root itself is not asked. The first refusal sets
  // *err and ends the walk.
  const std::filesystem::path p(path);
  for (std::filesystem::path up = p.parent_path(); !up.empty() && up != up.root_path();
       up = up.parent_path()) {
    if (!may(up.string(), X_OK)) return false;
  }
  return may(path, mode);
}

HomeFinding Ok(std::string text) { return {HomeFinding::kOk, std::move(text), 0}; }
HomeFinding Error(std::string text, int dos) { return {HomeFinding::kError, std::move(text), dos}; }

// A name as the sysop finds it: relative names count from where the door
// runs.
std::string Absolute(const std::string& path) {
  // The error_code form keeps a failed lookup from throwing; the name then stays as given.
  // Normalising works on the text alone, so the path need not exist and links are not resolved.
  std::error_code ec;
  const std::filesystem::path a = std::filesystem::absolute(path, ec);
  return ec ? path : a.lexically_normal().string();
}

// The directory a file is made in, with its trailing separator.
std::string DirOf(const std::string& path) {
  std::string dir = platform::ParentDirectory(path);
  if (dir.back() != '/') dir += '/';
  return dir;
}

// The size test keeps "/" whole, where stripping would leave an empty name.
std::string WithoutSlash(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// The program directory and what is in it are the door's user's: --init
// made them. Everything else is left to its owner.
bool InProgramDir(const CheckView& v, const std::string& dir) {
  // Both sides end in a separator, so the prefix test stops at a name boundary: for "/srv/bbs/",
  // the directory "/srv/bbs" matches and "/srv/bbs2" does not. An empty program_dir would be a
  // prefix of everything, hence the extra test.
  std::string d = dir;
  if (d.back() != '/') d += '/';
  return !v.program_dir.empty() && d.starts_with(v.program_dir);
}

// What was made in the program directory by another user (root's --init
// without --user, a file copied in as root) is given back as a whole.
std::string GiveProgramDir(const CheckView& v) {
  return "give the program directory and all in it to " + v.name + " (as root): chown -R " +
         v.name + " " + WithoutSlash(v.program_dir);
}

// The fix for a place in the program directory that the user cannot write:
// its own mode when it is the user's, else the program directory given back.
std::string FixInProgramDir(const CheckView& v, const std::string& path) {
  struct stat st {};
  // chmod is offered only when the user already owns the path, since an owner may change its mode.
  // If stat fails or someone else owns it, the advice is the chown of the whole program directory.
  // A directory also gets x, without which no file can be made in it.
  if (::stat(path.c_str(), &st) == 0 && st.st_uid == v.uid)
    return "it is " + v.name + "'s: chmod u+rw" + (S_ISDIR(st.st_mode) ? "x " : " ") +
           WithoutSlash(path);
  return GiveProgramDir(v);
}

// Gives "a", "a and b" or "a, b and c": with three parts, k = 1 adds a comma and k = 2, the last,
// adds "and".
std::string Joined(const std::vector<std::string>& parts) {
  std::string all;
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) all += k + 1 == parts.size() ? " and " : ", ";
    all += parts[k];
  }
  return all;
}

// The nearest directory above `dir` that is there.
std::string ExistingAbove(const std::string& dir) {
  // The slash goes first, because parent_path of "/a/b/" is "/a/b", the same directory again.
  std::filesystem::path p = std::filesystem::path(WithoutSlash(dir)).parent_path();
  std::error_code ec;
  while (!p.empty() && !std::filesystem::is_directory(p, ec) && p != p.root_path())
    p = p.parent_path();
  return p.empty() ? "/" : p.string();
}

// The remedies are tried in order: a plain mkdir when the user may write in the nearest existing
// directory, a repair there when it belongs to the program directory, the place's own fix, and
// last a directory made by root or another name in the setting. With "/srv/bbs" present and
// writable, a missing "/srv/bbs/logs/a/" gives "mkdir -p /srv/bbs/logs/a".
HomeFinding MissingDir(const CheckView& v, const std::string& dir, const WritePlace& place) {
  std::string text =
      "the directory " + dir + " of " + place.what + " " + place.path + " does not exist; ";
  int err = 0;
  const std::string above = ExistingAbove(dir);
  if (Allowed(v, above, W_OK | X_OK, &err)) {
    text += "make it as " + v.name + ": mkdir -p " + WithoutSlash(dir);
  } else if (InProgramDir(v, above)) {
    text += FixInProgramDir(v, above) + ", then mkdir -p " + WithoutSlash(dir);
  } else if (!place.fix_elsewhere.empty()) {
    text += place.fix_elsewhere;
  } else {
    text += "make it for " + v.name + " (as root): install -d -o " + v.name + " -m 0750 " +
            WithoutSlash(dir) + ", or name a place of " + v.name + "'s in " + place.setting;
  }
  return Error(text, platform::kDosPathNotFound);
}

// Covers all the places refused in one directory. A setting that names several of them is listed
// once, while `fixes` holds only the places that bring their own remedy, so it may be shorter than
// `places`.
HomeFinding CannotCreate(const CheckView& v, const std::string& dir, int err,
                         const std::vector<const WritePlace*>& places) {
  std::vector<std::string> whats, settings, fixes;
  for (const WritePlace* p : places) {
    whats.push_back(p->what + " " + p->path);
    if (std::find(settings.begin(), settings.end(), p->setting) == settings.end())
      settings.push_back(p->setting);
    if (!p->fix_elsewhere.empty()) fixes.push_back(p->fix_elsewhere);
  }
  std::string text = "user " + v.name + " cannot create files in " + dir + " (" +
                     platform::ErrorText(err) + "), where " + Joined(whats) +
                     (whats.size() > 1 ? " are" : " is") + " made; ";
  if (InProgramDir(v, dir)) {
    // One repair of the directory serves every place in it, so the separate fixes are not listed.
    text += FixInProgramDir(v, dir);
  } else if (fixes.size() == places.size()) {
    for (size_t k = 0; k < fixes.size(); ++k) text += (k > 0 ? "; " : "") + fixes[k];
  } else {
    // At least one place has no fix of its own, so the general advice comes first and the fixes
    // that do exist follow it.
    text += "name a place in a directory of " + v.name + "'s in " + Joined(settings) +
            " (the program directory is one)";
    for (const std::string& f : fixes) text += "; " + f;
  }
  return Error(text, platform::DosErrorFromErrno(err, true));
}

// For a file that is already there. Outside the program directory the chown names the file alone,
// never its directory, which may belong to the system or another program.
HomeFinding CannotWriteFile(const CheckView& v, const WritePlace& p, int err) {
  std::string text = "user " + v.name + " cannot write " + p.what + " " + p.path + " (" +
                     platform::ErrorText(err) + "); ";
  text += InProgramDir(v, DirOf(p.path))
              ? FixInProgramDir(v, p.path)
              : "name one " + v.name + " can write in " + p.setting + ", or give this one to " +
                    v.name + ": chown " + v.name + " " + p.path;
  return Error(text, platform::DosErrorFromErrno(err, true));
}

// Both reports go out before the throw; the exception carries an empty text and the exit code.
[[noreturn]] void Stop(const std::string& text, int exit_code) {
  platform::PrintErrorLine("konverso", text);
  platform::SendToSyslog("konverso", text);
  throw platform::ProgramEnd(exit_code, "");
}

}  // namespace

bool ViewMay(const CheckView& view, const std::string& path, int mode, int* err) {
  return Allowed(view, path, mode, err);
}

// program_dir is made absolute and given its trailing separator here, and InProgramDir relies on
// both.
CheckView ViewOf(uid_t uid, const std::string& program_dir) {
  CheckView v;
  v.uid = uid;
  v.name = UserName(uid);
  v.program_dir = Absolute(program_dir);
  if (v.program_dir.back() != '/') v.program_dir += '/';
  // A uid without a user entry keeps an empty group list, so Allowed judges it by the owner and
  // other bits alone.
  if (const passwd* pw = ::getpwuid(uid)) {
    int n = 64;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    // When 64 slots are too few, getgrouplist returns a negative value and puts the needed count
    // in n, so the second call gets a list of the right size.
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
      groups.resize(static_cast<size_t>(n));
      ::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n);
    }
    groups.resize(static_cast<size_t>(std::max(n, 0)));
    // The primary group goes in front, as CheckView promises. getgrouplist reports it too, so it
    // may occur twice, which does not disturb a search.
    groups.insert(groups.begin(), pw->pw_gid);
    v.groups = std::move(groups);
  }
  return v;
}

CheckView OwnView(const std::string& program_dir) {
  CheckView v = ViewOf(::geteuid(), program_dir);
  // The process's own groups replace those ViewOf took from the user database, since a running
  // process can hold a different set. getgroups with size 0 only returns the count.
  v.groups = {::getegid()};
  const int n = ::getgroups(0, nullptr);
  if (n > 0) {
    std::vector<gid_t> more(static_cast<size_t>(n));
    more.resize(static_cast<size_t>(std::max(0, ::getgroups(n, more.data()))));
    v.groups.insert(v.groups.end(), more.begin(), more.end());
  }
  return v;
}

std::vector<WritePlace> DoorWritePlaces(const kit::KitSettings& settings,
                                        const DoorConfig* config) {
  std::vector<WritePlace> places;
  places.push_back({WritePlace::kAppended, Absolute(settings.system_log), "the system log",
                    "RADU.INI [bbs] system_log", ""});
  // A name of blanks is no name; the door stops on it after it opened.
  auto named = [](const std::string& v) { return v.find_first_not_of(' ') != std::string::npos; };
  // Without a readable configuration the list holds the system log alone.
  if (config != nullptr) {
    if (named(config->LOGFILE))
      places.push_back({WritePlace::kAppended, Absolute(platform::ResolveDosPath(config->LOGFILE)),
                        "the chat log", "LOGFILE of KONVERSO.CFG", ""});
    if (named(config->STATFILE))
      places.push_back({WritePlace::kReplaced, Absolute(platform::ResolveDosPath(config->STATFILE)),
                        "the counters file", "STATFILE of KONVERSO.CFG", ""});
  }
  return places;
}

// Findings keep the order of the places. Places refused in the same directory share one finding,
// at the position of the first of them; its text is built last, when the group is complete.
// Refused keeps pointers into `places`, so that vector must not change while this runs.
std::vector<HomeFinding> CheckPlaces(const CheckView& v, const std::vector<WritePlace>& places) {
  struct Refused {
    std::string dir;
    int err;
    std::vector<const WritePlace*> places;
    size_t at;  // its finding
  };
  std::vector<HomeFinding> found;
  std::vector<Refused> refused;
  for (const WritePlace& p : places) {
    const std::string dir = DirOf(p.path);
    struct stat st {};
    int err = 0;
    // lstat also sees a dangling link, so whatever already bears the name takes the place out of
    // this check without a finding.
    if (p.kind == WritePlace::kMadeDir && ::lstat(p.path.c_str(), &st) == 0) continue;
    // An existing appended file is judged by its own mode, as its directory need not be writable.
    // A kReplaced file goes on to the directory tests even when it exists, because a new file is
    // made beside it.
    if (p.kind == WritePlace::kAppended && ::stat(p.path.c_str(), &st) == 0) {
      found.push_back(Allowed(v, p.path, W_OK, &err)
                          ? Ok("user " + v.name + " can write " + p.what + " " + p.path)
                          : CannotWriteFile(v, p, err));
      continue;
    }
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      found.push_back(MissingDir(v, dir, p));
      continue;
    }
    if (Allowed(v, dir, W_OK | X_OK, &err)) {
      found.push_back(Ok("user " + v.name + " can " +
                         (p.kind == WritePlace::kMadeDir ? "make " : "create ") + p.what + " " +
                         p.path + " in " + dir));
      continue;
    }
    auto same = std::find_if(refused.begin(), refused.end(),
                             [&](const Refused& r) { return r.dir == dir; });
    if (same != refused.end()) {
      same->places.push_back(&p);
      continue;
    }
    // found.size() is read before the empty slot is added, so it is that slot's index. Example:
    // the system log is fine at 0, the chat log is refused at 1, and the counters file in the same
    // directory joins entry 1; two findings result.
    refused.push_back({dir, err, {&p}, found.size()});
    found.emplace_back();
  }
  for (const Refused& r : refused) found[r.at] = CannotCreate(v, r.dir, r.err, r.places);
  return found;
}

// An existing directory is judged here and yields one finding. A missing one yields none: it is
// added to *places with a ready fix, and CheckPlaces decides whether the door can make it.
std::vector<HomeFinding> CheckConsoleDir(const CheckView& v, const kit::KitSettings& settings,
                                         std::vector<WritePlace>* places) {
  const std::string dir = WithoutSlash(
      kit::ConsoleDirPath(settings.console_dir, v.uid, std::getenv("XDG_RUNTIME_DIR")));
  const std::string socket = kit::ConsoleSocketPath(dir, settings.node);
  // sun_path must also hold the ending null. With the 108 bytes Linux gives it, a name of 107
  // passes and one of 108 is refused.
  if (socket.size() >= sizeof(sockaddr_un::sun_path)) {
    return {Error("the console socket " + socket + " is a longer name than a socket may have (" +
                      std::to_string(sizeof(sockaddr_un::sun_path) - 1) +
                      " bytes); name a shorter directory in RADU.INI [console] dir",
                  platform::kDosPathNotFound)};
  }
  const std::string leave_out =
      "leave dir out of RADU.INI [console]: the door then makes console in its program directory";
  struct stat st {};
  // lstat does not follow a link, so a symbolic link at this name fails the S_ISDIR test below
  // even when it leads to a directory.
  if (::lstat(dir.c_str(), &st) != 0) {
    // Made by the sysop where the door cannot make it: never by changing
    // the directory above.
    std::vector<std::string> ignored;
    const kit::ConsoleAccess access = kit::ResolveConsoleAccess(settings, v.uid, &ignored);
    std::string with_group;
    // The install command names a group only when access is limited to one; a group without a
    // database entry appears by number.
    if (access.has_group && !access.OpenToUsers()) {
      const struct group* g = ::getgrgid(access.group);
      with_group = " -g " + (g != nullptr ? std::string(g->gr_name) : std::to_string(access.group));
    }
    std::string fix = "make it for " + v.name + " (as root): install -d -o " + v.name + with_group +
                      " -m " + Octal(kit::ConsoleDirMode(access)) + " " + dir;
    if (dir.starts_with("/run/"))
      fix += " (/run is emptied at each boot: RuntimeDirectory=" + dir.substr(5) +
             " in the unit makes it at each start)";
    places->push_back({WritePlace::kMadeDir, dir, "the console directory", "RADU.INI [console] dir",
                       fix + "; or " + leave_out});
    return {};
  }
  const std::string elsewhere = InProgramDir(v, dir)
                                    ? GiveProgramDir(v)
                                    : "name another in RADU.INI [console] dir, or " + leave_out;
  if (!S_ISDIR(st.st_mode) || st.st_uid != v.uid) {
    return {Error("the console directory " + dir + " is not a directory of user " + v.name +
                      " (it belongs to " + UserName(st.st_uid) + "), so no console can attach; " +
                      elsewhere,
                  platform::kDosAccessDenied)};
  }
  // 022 are the write bits of group and others: 0770 leaves 020 and is refused, 0750 leaves 0 and
  // passes.
  if ((st.st_mode & 022) != 0) {
    return {Error("the console directory " + dir + " (mode " + Octal(st.st_mode) +
                      ") can be written by other users, so the door does not use it; it is " +
                      v.name + "'s: chmod go-w " + dir,
                  platform::kDosAccessDenied)};
  }
  int err = 0;
  // Owning the directory is not enough: with mode 0500 its owner cannot make the socket in it.
  if (!Allowed(v, dir, W_OK | X_OK, &err)) {
    return {Error("user " + v.name + " cannot make the door's socket in the console directory " +
                      dir + " (" + platform::ErrorText(err) + "); it is " + v.name +
                      "'s: chmod u+rwx " + dir,
                  platform::DosErrorFromErrno(err, true))};
  }
  return {Ok("the console directory " + dir + " is ready for the door's socket")};
}

std::vector<HomeFinding> CheckWritePlaces(const std::string& program_dir,
                                          const kit::KitSettings& settings,
                                          const DoorConfig* config, bool need_console_dir) {
  const CheckView view = OwnView(program_dir);
  std::vector<WritePlace> places = DoorWritePlaces(settings, config);
  std::vector<HomeFinding> console;
  // Must precede CheckPlaces: it can append to `places`, and CheckPlaces is what turns such an
  // entry into a finding.
  if (need_console_dir) console = CheckConsoleDir(view, settings, &places);
  std::vector<HomeFinding> found = CheckPlaces(view, places);
  found.insert(found.end(), console.begin(), console.end());
  return found;
}

// program_dir must end in its separator, since the file name is appended to it directly. With
// home_given, an unreadable KONVERSO.CFG does not stop the run here; the checks then go on without
// the places it would name.
void CheckHomeBeforeOpen(const std::string& program_dir, bool home_given, bool need_console_dir) {
  struct stat st {};
  if (::stat(program_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Stop("the program directory " + program_dir +
             " does not exist; make one with: konverso --init " + program_dir,
         platform::kDosPathNotFound);
  }
  const std::string cfg = platform::ResolveDosPath(program_dir + "KONVERSO.CFG");
  DoorConfig config;
  const bool have_config = ReadConfigFile(cfg, &config);
  if (!home_given && !have_config) {
    // The door's own directory is only a program directory when it holds
    // the configuration; an installed door must never write next to its
    // binary.
    Stop(program_dir + " (the program's directory) is no program directory: it has no " +
             "KONVERSO.CFG; give one with --home DIR (konverso --init DIR makes one)",
         platform::kDosFileNotFound);
  }
  std::vector<std::string> warnings;
  const kit::KitSettings settings = kit::ReadSettings(program_dir, &warnings);
  for (const HomeFinding& f :
       CheckWritePlaces(program_dir, settings, have_config ? &config : nullptr, need_console_dir)) {
    // Only errors stop the run. The order is that of the places, with the findings on an existing
    // console directory last.
    if (f.level == HomeFinding::kError) Stop(f.text, f.exit_code);
  }
}

}  // namespace door
