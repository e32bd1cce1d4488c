#include "door/bbs/command_trust.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace kit {
namespace {

std::string UserName(uid_t uid) {
  const passwd* pw = ::getpwuid(uid);
  return pw != nullptr ? std::string(pw->pw_name) : std::to_string(uid);
}

std::string Owner(uid_t uid) { return UserName(uid) + " (uid " + std::to_string(uid) + ")"; }

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out = real;
  std::free(real);
  return out;
}

// `path` and the directories above it, up to the root.
std::vector<std::string> Chain(std::string path) {
  std::vector<std::string> out;
  while (!path.empty()) {
    out.push_back(path);
    if (path == "/") break;
    const size_t slash = path.rfind('/');
    path = slash == std::string::npos ? std::string() : slash == 0 ? "/" : path.substr(0, slash);
  }
  return out;
}

// Why `what` cannot be trusted, empty when it can.
std::string Untrusted(const std::string& what, const std::string& settings) {
  struct stat st;
  if (::lstat(what.c_str(), &st) != 0) return {};
  const bool dir = S_ISDIR(st.st_mode);
  const std::string named = what == settings ? "the settings file " + what
                                             : "the directory " + what + " above " + settings;
  if (S_ISLNK(st.st_mode)) return {};  // judged by where it leads
  if (st.st_uid != 0 && st.st_uid != ::geteuid())
    return named + " belongs to " + Owner(st.st_uid) + ", who could change it" +
           (what == settings ? "; mend it with: chown " + UserName(::geteuid()) + " " + what
                             : "; keep the program directory where only root and " +
                                   UserName(::geteuid()) + " own the directories above it");
  if ((st.st_mode & S_IWOTH) != 0 && !(dir && (st.st_mode & S_ISVTX) != 0))
    return named + " (mode " + Octal(st.st_mode) +
           ") can be written by every user; mend it with: chmod o-w " + what;
  return {};
}

}  // namespace

bool SettingsMayRunCommands(const std::string& path, std::string* why) {
  const std::string real = RealPath(path);
  if (real.empty()) return true;  // no file, no commands
  std::string given = path;
  if (given[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return true;
    given = std::string(cwd) + "/" + given;
  }
  // The directories of the name as given (a link in one of them could be
  // swapped), then the file itself where it really is and what holds it.
  std::vector<std::string> checks;
  const std::string given_dir = RealPath(given.substr(0, given.rfind('/') + 1));
  for (const std::string& d : Chain(given_dir)) checks.push_back(d);
  for (const std::string& p : Chain(real)) checks.push_back(p);
  for (const std::string& p : checks) {
    std::string reason = Untrusted(p, real);
    if (!reason.empty()) {
      *why = std::move(reason);
      return false;
    }
  }
  return true;
}

}  // namespace kit
