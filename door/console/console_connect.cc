/*
 * Finds the directory in which doors put their console sockets, decides whether this user may use
 * it, and opens a connection up to the door's first reply line. FindConsoleDir has to run before a
 * connection is made when --home is given, because it stores the owner of that directory, which
 * ConnectSocket later checks the socket against. The terminal's charset is a second setting of the
 * whole run: it must be set before HelloFor puts it into a hello. Failures come back as a false or
 * invalid result with a text in *error for the caller to print.
 */
#include "door/console/console_connect.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "door/attach/console_access.h"
#include "door/attach/console_dir.h"
#include "door/attach/console_protocol.h"
#include "door/attach/console_trust.h"
#include "door/bbs/kit_settings.h"
#include "platform/charset.h"
#include "platform/cp437.h"
#include "platform/error_line.h"
#include "platform/tty.h"

namespace console {

// Returns the directory with its trailing slash: "/opt/door/konverso" gives "/opt/door/". If the
// link cannot be read, the current directory stands in.
std::string ExecutableDir() {
  char buf[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  const std::string path(buf, static_cast<size_t>(n));
  return path.substr(0, path.find_last_of('/') + 1);
}

std::string ProgramDir(const std::string& home) {
  std::string dir = home.empty() ? ExecutableDir() : home;
  // Callers append file names directly, so the slash is added just where it is lacking. The string
  // is not empty here, as ExecutableDir gives at least "./".
  if (dir.back() != '/') dir += '/';
  return dir;
}

namespace {
// Whose doors the consoles of this run talk to: the owner of the program
// directory given with --home, else this user's (the default console
// directory is this user's own).
std::optional<uid_t> g_doors_user;
}  // namespace

// Without a stored owner this is the real user id of the caller. The value is read at each call,
// so a call made before FindConsoleDir does not see the owner of --home.
uid_t DoorsUser() { return g_doors_user.value_or(::getuid()); }

// Returns true with *dir set even if the directory does not exist yet; callers must allow for
// that. On false, *error holds the reason.
bool FindConsoleDir(const std::string& home, std::string* dir, std::string* error,
                    std::vector<std::string>* warnings) {
  struct stat st;
  if (!home.empty()) {
    const bool there = ::stat(home.c_str(), &st) == 0;
    if (!there || !S_ISDIR(st.st_mode)) {
      *error = "the program directory " + home +
               (there             ? std::string(" is no directory")
                : errno == ENOENT ? std::string(" does not exist")
                                  : std::string(": ") + std::strerror(errno));
      return false;
    }
    // Stored before the checks below, so it stays set even if they fail. A later call with an
    // empty home does not reset it.
    g_doors_user = st.st_uid;
  }
  const std::string program_dir = ProgramDir(home);
  const kit::KitSettings settings = kit::ReadSettings(program_dir, warnings);
  *dir = kit::ConsoleDirPath(settings.console_dir, ::getuid(), std::getenv("XDG_RUNTIME_DIR"));
  if (::stat(dir->c_str(), &st) != 0) return true;  // no door has made it yet
  // 022 are the write bits of group and others. Mode 0755 passes and 0775 is refused, but 1777
  // passes: with the sticky bit, users cannot remove or rename each other's entries.
  if ((st.st_mode & 022) != 0 && !(st.st_mode & S_ISVTX)) {
    *error = "the console directory " + *dir +
             " can be written by others; a door there could be anyone's";
    return false;
  }
  // Just the default directory must be the user's own; one named in the settings may belong to
  // another user who runs the doors.
  if (settings.console_dir.empty() && st.st_uid != ::getuid()) {
    *error = "the console directory " + *dir + " belongs to " + kit::DescribeUser(st.st_uid) +
             ", not to you; no door of yours uses it";
    return false;
  }
  return true;
}

bool FindConsoleDirOrSay(const std::string& home, std::string* dir) {
  std::string error;
  std::vector<std::string> warnings;
  const bool found = FindConsoleDir(home, dir, &error, &warnings);
  // Warnings are printed first and also on success, since a wrong setting may explain the error
  // that follows.
  for (const std::string& w : warnings) platform::PrintErrorLine("konverso", w);
  if (!found) platform::PrintErrorLine("konverso", error);
  return found;
}

// Applies the door owner's access settings to this user before any door is contacted. A missing
// directory, one's own directory and root pass without reading them.
bool MayWaitThere(const std::string& home, const std::string& dir, std::string* error) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0 || st.st_uid == ::getuid() || ::getuid() == 0) return true;
  const std::string program_dir = ProgramDir(home);
  std::vector<std::string> unused;
  const kit::KitSettings settings = kit::ReadSettings(program_dir, &unused);
  const kit::ConsoleAccess access = kit::ResolveConsoleAccess(settings, st.st_uid, &unused);
  kit::PeerCredentials me;
  me.uid = ::getuid();
  me.gid = ::getgid();
  // The first call only counts the supplementary groups, the second fetches them. If the second
  // fails, its -1 becomes 0 and the list is empty, leaving the user id and the main group to
  // decide.
  const int n = ::getgroups(0, nullptr);
  if (n > 0) {
    me.groups.resize(static_cast<size_t>(n));
    me.groups.resize(static_cast<size_t>(std::max(0, ::getgroups(n, me.groups.data()))));
  }
  if (kit::MayAttach(access, me)) return true;
  *error = "you, " + kit::DescribeUser(me.uid) + ", may not use the consoles of the doors of " +
           kit::DescribeUser(st.st_uid) + " in " + dir + ": RADU.INI [console] of " + program_dir +
           " does not allow you (allow_users, allow_group)";
  return false;
}

namespace {
std::optional<platform::Charset> g_charset_given;
}  // namespace

void SetTerminalCharset(platform::Charset charset) { g_charset_given = charset; }

platform::Charset TerminalCharset() {
  // A charset given on the command line outranks the locale; CP437 is used when the locale yields
  // none.
  if (g_charset_given) return *g_charset_given;
  return platform::CharsetOfLocale().value_or(platform::Charset::kCp437);
}

kit::ConsoleHello HelloFor(kit::ConsoleHello::Request request, int tty_fd) {
  kit::ConsoleHello h;
  h.request = request;
  h.charset = TerminalCharset();
  int cols, rows;
  // If the size cannot be determined, the hello keeps its default size. Larger values are capped,
  // so a width of 1200 is sent as 999.
  if (platform::TerminalSize(tty_fd, &cols, &rows)) {
    h.cols = std::min(cols, 999);
    h.rows = std::min(rows, 999);
  }
  return h;
}

// Reads up to the newline, which is not stored. The timeout covers the whole line, not each byte,
// so a slow sender cannot extend it. On false, *line may hold a partial line.
bool ReadLine(int fd, std::string* line, int timeout_ms) {
  line->clear();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          end - std::chrono::steady_clock::now())
                          .count();
    pollfd p{fd, POLLIN, 0};
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    // One byte at a time: what follows the line is the session's.
    char c;
    const ssize_t n = ::recv(fd, &c, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    // Checked before the byte is added: a line of exactly kMaxLine characters is still accepted if
    // the newline comes next.
    if (line->size() >= kit::kMaxLine) return false;
    *line += c;
  }
}

platform::UniqueFd ConnectSocket(const std::string& path, std::string* error, pid_t* door_pid) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The name needs room for its terminating zero: a path as long as sun_path is already refused,
  // because the copy below takes size() + 1 bytes.
  if (path.size() >= sizeof a.sun_path) {
    *error = "the socket name " + path + " is too long";
    return platform::UniqueFd();
  }
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  platform::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    // Saved at once, since building the message may change errno.
    const int err = errno;
    *error = err == ECONNREFUSED ? "nothing answers (a socket left by a door that ended)"
             : err == EACCES     ? std::string("no permission to reach ") + path
             : err == ENOENT     ? std::string("no door waits for a console there")
                                 : std::string(std::strerror(err));
    return platform::UniqueFd();
  }
  // The check of the peer comes before a single byte is sent, so the hello does not go to a socket
  // that fails it.
  if (!kit::TrustConsoleSocket(fd.get(), path, DoorsUser(), error, door_pid)) return {};
  return fd;
}

platform::UniqueFd ConnectConsole(const std::string& path, const kit::ConsoleHello& hello,
                                  std::string* reply, std::string* error, int timeout_ms,
                                  pid_t* door_pid) {
  platform::UniqueFd fd = ConnectSocket(path, error, door_pid);
  if (!fd.valid()) return fd;
  const std::string line = kit::FormatHello(hello);
  // MSG_NOSIGNAL turns a closed connection into an error return; without it SIGPIPE could end the
  // program before a waiting refusal is read. A partly sent hello counts as not sent.
  const bool sent =
      ::send(fd.get(), line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
  // A refusal comes before the door reads the hello: it may be there even
  // when the hello could not be sent.
  if (ReadLine(fd.get(), reply, timeout_ms) && (sent || kit::ParseRefusal(*reply))) return fd;
  *error = "the door does not answer";
  return platform::UniqueFd();
}

// Controls are masked while the text is still one byte per character. After the conversion, UTF-8
// bytes such as the 0x84 in C3 84 would look like C1 controls. On a CP437 terminal the bytes 0x80
// to 0x9F are characters that some terminals take for controls, hence the second pass.
std::string Shown(const std::string& cp437, platform::Charset charset) {
  std::string text = platform::MaskControls(cp437);
  if (charset == platform::Charset::kUtf8) return platform::Cp437ToUtf8(text);
  for (char& c : text) c = static_cast<char>(platform::Cp437NoC1Byte(static_cast<uint8_t>(c)));
  return text;
}

}  // namespace console
