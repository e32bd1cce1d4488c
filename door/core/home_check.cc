/*
 * Asks the system, with stat and access calls that create nothing, whether the effective user can
 * write where the door will write, and words the answers as lines for the sysop.
 * CheckHomeBeforeOpen goes from the program directory to the configuration to the settings, then
 * hands these to CheckWritePlaces. That builds one finding per place beside a parallel list of
 * directories, by which MergeByDirectory joins findings with a common cause. The findings keep
 * their order, and the first error among them ends the run through Stop.
 */
#include "door/core/home_check.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "door/attach/console_dir.h"
#include "door/core/config.h"
#include "platform/dosfs.h"
#include "platform/error_line.h"
#include "platform/program_end.h"
#include "platform/read_file.h"
#include "platform/syslog_line.h"

namespace door {
namespace {

// A uid without a passwd entry, as can happen in a container, still gets a usable name such as
// "uid 1234".
std::string UserName(uid_t uid) {
  if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
  return "uid " + std::to_string(uid);
}

std::string Me() { return UserName(::geteuid()); }

// Making a file in a directory takes search as well as write permission, hence W_OK | X_OK.
// AT_EACCESS tests the effective ids, which file operations use and which Me() names; plain
// access() would test the real ones. *err is set on failure only.
bool CanWrite(const std::string& path, int* err) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0) return true;
  *err = errno;
  return false;
}

HomeFinding Ok(std::string text) { return {HomeFinding::kOk, std::move(text), 0}; }
HomeFinding Error(std::string text, int dos) { return {HomeFinding::kError, std::move(text), dos}; }

// A name as the sysop finds it: relative names count from where the door
// runs.
std::string Absolute(const std::string& path) {
  // absolute() can fail, for example when the working directory is gone; the name is then shown as
  // given. lexically_normal() folds "." and ".." by text alone, without following links.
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

// `what` brings its own verb, "the chat log /x/CHAT.LOG is" or "A and B are", so the same sentence
// serves one file or several.
std::string CannotCreate(const std::string& dir, int err, const std::string& what) {
  return "user " + Me() + " cannot create files in " + dir + " (" + platform::ErrorText(err) +
         "), where " + what + " written; give the directory to " + Me() + ": chown " + Me() + " " +
         dir;
}

// One directory that several files cannot be made in is one problem: one
// finding names them all.
void MergeByDirectory(std::vector<HomeFinding>* found,
                      const std::vector<std::pair<std::string, std::string>>& places) {
  // merged_dir and merged_whats run parallel to merged, and places[i] belongs to (*found)[i].
  std::vector<HomeFinding> merged;
  std::vector<std::string> merged_dir;
  std::vector<std::vector<std::string>> merged_whats;
  for (size_t i = 0; i < found->size(); ++i) {
    HomeFinding& f = (*found)[i];
    const std::string& dir = places[i].first;
    int err = 0;
    // Only errors whose directory itself refuses the user are joined. A read-only file in a
    // writable directory keeps its own finding, since its remedy concerns the file.
    const bool dir_refused = f.level == HomeFinding::kError && !dir.empty() && !CanWrite(dir, &err);
    size_t at = merged.size();
    if (dir_refused) {
      for (size_t k = 0; k < merged.size(); ++k)
        if (merged_dir[k] == dir) at = k;
    }
    // No earlier finding shares the directory, so this one is kept as it is. A finding that must
    // not be joined is stored with an empty directory, which no later one can match, as a refused
    // directory is never empty.
    if (at == merged.size()) {
      merged.push_back(f);
      merged_dir.push_back(dir_refused ? dir : "");
      merged_whats.push_back({places[i].second});
      continue;
    }
    // A repeat rewrites the text of the first finding, which keeps its place and exit code. Three
    // names give "A, B and C are": the comma goes in at k = 1, the " and " at k = 2.
    merged_whats[at].push_back(places[i].second);
    std::string whats;
    for (size_t k = 0; k < merged_whats[at].size(); ++k) {
      if (k > 0) whats += k + 1 == merged_whats[at].size() ? " and " : ", ";
      whats += merged_whats[at][k];
    }
    merged[at].text = CannotCreate(dir, err, whats + " are");
  }
  *found = std::move(merged);
}

// The directory must exist, and this user must be able to make files in it.
HomeFinding CanCreateIn(const std::string& dir, const std::string& what) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Error("the directory " + dir + " of " + what + " does not exist; make it, owned by " +
                     Me() + ": mkdir " + dir,
                 platform::kDosPathNotFound);
  }
  int err = 0;
  if (!CanWrite(dir, &err)) {
    return Error(CannotCreate(dir, err, what + " is"), platform::DosErrorFromErrno(err, true));
  }
  return Ok("user " + Me() + " can create " + what + " in " + dir);
}

// A file appended to, or made when it is missing.
HomeFinding CanAppend(const std::string& path, const std::string& what) {
  struct stat st {};
  // A failing stat() is taken as a missing file, so the question passes to its directory. An
  // existing file needs write permission on itself only; its directory is not asked.
  if (::stat(path.c_str(), &st) != 0) return CanCreateIn(DirOf(path), what + " " + path);
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    const int err = errno;
    return Error("user " + Me() + " cannot write " + what + " " + path + " (" +
                     platform::ErrorText(err) + "); give it to " + Me() + ": chown " + Me() + " " +
                     path,
                 platform::DosErrorFromErrno(err, true));
  }
  return Ok("user " + Me() + " can write " + what + " " + path);
}

HomeFinding ConsoleDirFinding(const std::string& dir) {
  struct stat st {};
  // lstat() rather than stat(): a symbolic link is judged as a link, so it is refused below even
  // when it leads to a directory of this user. A missing directory is fine as long as it can be
  // made in its parent.
  if (::lstat(dir.c_str(), &st) != 0) return CanCreateIn(DirOf(dir), "the console directory");
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    return Error("the console directory " + dir + " is not a directory of user " + Me() +
                     " (it belongs to " + UserName(st.st_uid) +
                     "), so no console can attach; remove it or name another with RADU.INI "
                     "[console] dir",
                 platform::kDosAccessDenied);
  }
  int err = 0;
  if (!CanWrite(dir, &err)) {
    return Error("user " + Me() + " cannot make the door's socket in the console directory " + dir +
                     " (" + platform::ErrorText(err) + "); chmod u+rwx " + dir,
                 platform::DosErrorFromErrno(err, true));
  }
  return Ok("the console directory " + dir + " is ready for the door's socket");
}

// Throws rather than calling exit(), so that destructors between here and the handler still run.
[[noreturn]] void Stop(const std::string& text, int exit_code) {
  platform::PrintErrorLine("konverso", text);
  platform::SendToSyslog("konverso", text);
  throw platform::ProgramEnd(exit_code, "");
}

}  // namespace

std::vector<HomeFinding> CheckWritePlaces(const std::string& program_dir,
                                          const kit::KitSettings& settings,
                                          const DoorConfig* config, bool need_console_dir) {
  std::vector<HomeFinding> found;
  // Must grow in step with found: MergeByDirectory reads places[i] for finding i, so a push to one
  // list alone would pair findings with the wrong directories or read past the end.
  std::vector<std::pair<std::string, std::string>> places;  // directory, what
  auto append = [&](const std::string& path, const std::string& what) {
    found.push_back(CanAppend(path, what));
    places.emplace_back(DirOf(path), what + " " + path);
  };
  append(Absolute(settings.system_log), "the system log");
  // A name of blanks is no name; the door stops on it after it opened.
  auto named = [](const std::string& v) { return v.find_first_not_of(' ') != std::string::npos; };
  if (config != nullptr) {
    if (named(config->LOGFILE))
      append(Absolute(platform::ResolveDosPath(config->LOGFILE)), "the chat log");
    if (named(config->STATFILE)) {
      const std::string stat = Absolute(platform::ResolveDosPath(config->STATFILE));
      // The directory alone counts here, even when the file exists: replacing a file through a new
      // one changes directory entries and needs no write permission on the old file.
      found.push_back(CanCreateIn(DirOf(stat), "the counters file " + stat));
      places.emplace_back(DirOf(stat), "the counters file " + stat);
    }
  }
  if (need_console_dir) {
    found.push_back(ConsoleDirFinding(
        kit::ConsoleDirPath(settings.console_dir, ::geteuid(), std::getenv("XDG_RUNTIME_DIR"))));
    // Keeps the two lists in step; the empty directory keeps the console finding out of the merge.
    places.emplace_back("", "");
  }
  MergeByDirectory(&found, places);
  (void)program_dir;
  return found;
}

void CheckHomeBeforeOpen(const std::string& program_dir, bool home_given, bool need_console_dir) {
  struct stat st {};
  if (::stat(program_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    Stop("the program directory " + program_dir +
             " does not exist; make one with: konverso --init " + program_dir,
         platform::kDosPathNotFound);
  }
  const std::string cfg = platform::ResolveDosPath(program_dir + "KONVERSO.CFG");
  DoorConfig config;
  // With --home given, a failed read does not stop the run here: CheckWritePlaces then gets null
  // and looks at neither the chat log nor the counters file.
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
  // The order of the findings decides which problem is named: an error for the system log hides
  // one for the chat log, as Stop does not return.
  for (const HomeFinding& f :
       CheckWritePlaces(program_dir, settings, have_config ? &config : nullptr, need_console_dir)) {
    if (f.level == HomeFinding::kError) Stop(f.text, f.exit_code);
  }
}

}  // namespace door
