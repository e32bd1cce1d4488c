/*
 * Builds a new program directory from a directory of sample files. InitProgramDir loads all
 * samples into memory, rewrites relative names through AbsoluteNames, and refuses if a target file
 * is already there; only then does it write each file with WriteNew and, if asked, hand the result
 * to another user. FindSampleDir locates the samples relative to the program. Problems met on the
 * way leave through Refuse, which throws ProgramEnd with exit code 1.
 */
#include "door/core/program_setup.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/program_end.h"
#include "platform/read_file.h"
#include "platform/texts.h"
#include "platform/unique_fd.h"

namespace door {
namespace fs = std::filesystem;
namespace {

constexpr size_t kKeyWidth = 10;
// Counted from 1, so a value starts at index 14; the code subtracts 1 wherever it uses this.
constexpr size_t kValueColumn = 15;
constexpr size_t kMaxName = 60;
// The largest sample is a picture of a few kilobytes.
constexpr size_t kMaxSampleBytes = 1 << 20;

// The ending nullptr is what stops the loop in AbsoluteNames, which gets no length.
constexpr const char* kConfigKeys[] = {"TEMPLPFAD", "SOUNDPFAD", "ANSIPFAD", "LOGFILE",
                                       "STATFILE",  "CHATSTAT",  "HELPANSI", nullptr};
constexpr const char* kTallierKeys[] = {"LOGFILE", "ANSIFILE", "ARCHIV", nullptr};

[[noreturn]] void Refuse(const std::string& why) {
  throw platform::ProgramEnd(1, "--init: " + why);
}

// A leading slash of either kind counts, as does a drive letter with a colon, so "C:LOG" is left
// alone too.
bool IsAbsoluteName(std::string_view v) {
  return !v.empty() && (v[0] == '/' || v[0] == '\\' ||
                        (v.size() >= 2 && v[1] == ':' && std::isalpha(static_cast<uint8_t>(v[0]))));
}

std::string ReadAll(const fs::path& path) {
  platform::SmallFile file = platform::ReadSmallFile(path.string(), kMaxSampleBytes);
  if (!file.ok) Refuse(path.string() + ": " + platform::ErrorText(file.error));
  if (file.truncated) Refuse(path.string() + ": larger than any sample file");
  return std::move(file.bytes);
}

// Writes beside the final name and links it in: link() never replaces a
// file, so a file that appeared meanwhile is kept and reported.
void WriteNew(const fs::path& path, const std::string& bytes) {
  // The temporary name lies in the target's directory because link() cannot cross file systems.
  // mkstemp overwrites the six X's in place, so it needs a writable copy with an ending null.
  const std::string tmp = path.string() + ".init-XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  platform::UniqueFd file(::mkstemp(name.data()));
  const int fd = file.get();
  if (fd < 0) Refuse(path.parent_path().string() + ": " + std::strerror(errno));
  size_t done = 0;
  int err = 0;
  // write() may take only part of the bytes or be interrupted by a signal; the loop goes on from
  // `done` until everything is out or a real error comes.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed before link() gives the file its final name. mkstemp creates files with
  // mode 0600, so the mode is set explicitly afterwards.
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  ::fchmod(fd, 0644);
  file.reset();
  // After a good link the file has two names, and the unlink that follows removes the temporary
  // one. It runs after a failure as well, so no temporary file stays behind.
  if (err == 0 && ::link(name.data(), path.c_str()) != 0) err = errno;
  ::unlink(name.data());
  if (err != 0) Refuse(path.string() + ": " + std::strerror(err));
}

}  // namespace

// Puts `dir` before each relative value of the listed keys and leaves other lines byte for byte.
// `dir` must end in a separator. *too_long receives the first key whose new value exceeds `max`;
// the rewriting still goes on, and the caller decides.
std::string AbsoluteNames(const std::string& text, const std::string& dir, const char* const* keys,
                          size_t max, std::string* too_long) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    start = end;
    std::string eol;
    // The line ending is set aside and put back as it was, so CRLF files stay CRLF and a last line
    // without an ending gets none.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      eol.insert(eol.begin(), line.back());
      line.pop_back();
    }
    // At least one character must stand in the value column; a shorter line has no value to
    // extend.
    if (line.size() > kValueColumn - 1 && line[0] != ';') {
      const std::string key = platform::UpperCP437(std::string_view(line).substr(0, kKeyWidth));
      const std::string value = line.substr(kValueColumn - 1);
      for (const char* const* k = keys; *k != nullptr; ++k) {
        std::string want(*k);
        // Padding to the full key width makes the comparison exact: "LOGFILE" matches only if
        // blanks fill the other three columns.
        want.resize(kKeyWidth, ' ');
        if (key != want || IsAbsoluteName(value)) continue;
        std::string name = value;
        if (name.rfind("./", 0) == 0) name.erase(0, 2);
        // Example: "./CHAT.LOG" with dir "/srv/bbs/" becomes "/srv/bbs/CHAT.LOG", 17 characters
        // against the limit.
        line = line.substr(0, kValueColumn - 1) + dir + name;
        if (line.size() - (kValueColumn - 1) > max && too_long->empty()) *too_long = *k;
        break;
      }
    }
    out += line + eol;
  }
  return out;
}

// exe_dir must end in a separator: "/usr/bin/" leads to "/usr/share/konverso/". A directory counts
// only if it holds KONVERSO.CFG; an empty result means neither did.
std::string FindSampleDir(const std::string& exe_dir) {
  for (const char* rel : {"../share/konverso/", "share/konverso/"}) {
    std::error_code ec;
    const fs::path p = fs::path(exe_dir + rel).lexically_normal();
    if (fs::is_regular_file(p / "KONVERSO.CFG", ec)) return p.string();
  }
  return {};
}

std::string InitProgramDir(const std::string& sample_dir, const std::string& target_dir,
                           const std::string& owner, const std::string& language) {
  // The ids are copied out because the passwd entry lies in storage that a later lookup may reuse.
  std::optional<std::pair<uid_t, gid_t>> give_to;
  if (!owner.empty()) {
    const passwd* pw = ::getpwnam(owner.c_str());
    if (pw == nullptr) Refuse("--user: there is no user \"" + owner + "\"");
    if (::geteuid() != 0 && pw->pw_uid != ::geteuid())
      Refuse("--user " + owner + ": only root can give files to another user; run it as " + owner +
             " (sudo -u " + owner + " konverso --init DIR) or as root");
    give_to.emplace(pw->pw_uid, pw->pw_gid);
  }
  std::error_code ec;
  const fs::path target = fs::absolute(target_dir, ec).lexically_normal();
  if (ec || target_dir.empty()) Refuse("no directory \"" + target_dir + "\"");
  std::string dir = target.string();
  if (dir.back() != '/') dir += '/';

  // Everything is read and checked before the first file is written.
  struct File {
    fs::path rel;
    std::string bytes;
  };
  std::vector<File> files;
  const fs::path samples(sample_dir);
  for (fs::recursive_directory_iterator it(samples, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    files.push_back({fs::relative(it->path(), samples), ReadAll(it->path())});
  }
  if (ec || files.empty()) Refuse(sample_dir + ": no sample configuration there");
  if (!language.empty()) {
    const fs::path chosen = fs::path("texts") / (language + ".lng");
    auto it =
        std::find_if(files.begin(), files.end(), [&](const File& f) { return f.rel == chosen; });
    if (it == files.end()) Refuse(sample_dir + ": no texts for --language " + language);
    // The temporary File takes its own copy of the bytes before push_back can reallocate the
    // vector and invalidate `it`.
    files.push_back({platform::kToolTextsFileName, it->bytes});
  }
  // Directory iteration has no fixed order; sorting makes the first conflict reported below the
  // same on each run.
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.rel < b.rel; });

  std::vector<std::string> present;
  for (File& f : files) {
    // The name is relative to the sample directory, so a KONVERSO.CFG in a subfolder is copied
    // unchanged.
    const std::string name = f.rel.string();
    std::string too_long;
    if (name == "KONVERSO.CFG")
      f.bytes = AbsoluteNames(f.bytes, dir, kConfigKeys, kMaxName, &too_long);
    if (name == "CHATSTAT.CFG")
      f.bytes = AbsoluteNames(f.bytes, dir, kTallierKeys, kMaxName, &too_long);
    if (name == "RADU.INI" && !language.empty())
      f.bytes += std::string("\n[texts]\nfile = ") + platform::kToolTextsFileName + "\n";
    if (!too_long.empty())
      Refuse(too_long + " in " + name + " would be longer than " + std::to_string(kMaxName) +
             " characters in " + dir + "; choose a shorter directory");
    // symlink_status does not follow links, so a dangling link counts as present, as does a path
    // whose status cannot be read.
    if (fs::symlink_status(target / f.rel, ec).type() != fs::file_type::not_found)
      present.push_back((target / f.rel).string());
  }
  if (!present.empty())
    Refuse(present.front() + " exists already" +
           (present.size() > 1 ? " (and " + std::to_string(present.size() - 1) + " more)" : "") +
           "; nothing was written. Choose a new directory or move those files away.");

  for (const File& f : files) {
    // Whatever the umask: another user who could write here could rewrite
    // RADU.INI's commands, which the door runs as its user.
    if (!platform::MakeDirectories((target / f.rel).parent_path().string()))
      Refuse((target / f.rel).parent_path().string() + ": " + platform::ErrorText(errno));
    // The parent directory must exist by now, as WriteNew makes its temporary file there. A
    // refusal at this stage leaves the files written so far in place.
    WriteNew(target / f.rel, f.bytes);
  }
  if (give_to) {
    // The directory, the folders in it and every file written: the door
    // writes its logs and counters beside them.
    auto give = [&](const fs::path& p) {
      // lchown changes a link itself, never what it points to.
      if (::lchown(p.c_str(), give_to->first, give_to->second) != 0)
        Refuse(p.string() + ": " + platform::ErrorText(errno));
    };
    give(target);
    for (const File& f : files) {
      // Climbs from the file's folder up to the target: "texts/a.lng" gives "texts", then the
      // file. Folders shared by several files are simply given again; directories above the target
      // keep their owner.
      for (fs::path part = f.rel.parent_path(); !part.empty(); part = part.parent_path())
        give(target / part);
      give(target / f.rel);
    }
  }
  return dir;
}

}  // namespace door
