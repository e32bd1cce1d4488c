#include "platform/dosfs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/error_line.h"
#include "platform/read_file.h"
#include "platform/text_encoding.h"

namespace platform {

namespace {

constexpr size_t kReadBufferSize = 64 * 1024;
constexpr char kCtrlZ = 0x1A;

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsFolded(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// The entry of `dir` that equals `name` but for letter case, or empty.
std::string FindFolded(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return {};
  std::string best;
  while (struct dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (EqualsFolded(entry, name) && (best.empty() || entry < best)) best = entry;
  }
  closedir(d);
  return best;
}

// Tracks one line across chunks of input: how many bytes it has so far and
// whether the last of them was a CR, while keeping at most max_chars + 1.
struct LineCut {
  size_t raw = 0;
  bool last_cr = false;

  void Take(std::string& line, const char* p, size_t n, size_t max_chars) {
    if (n == 0) return;
    if (line.size() <= max_chars) line.append(p, std::min(n, max_chars + 1 - line.size()));
    raw += n;
    last_cr = p[n - 1] == '\r';
  }
  // Drops the CR of the line end and what lies beyond the cut.
  void Finish(std::string& line, size_t max_chars) const {
    size_t len = raw - (last_cr ? 1 : 0);
    if (line.size() > len) line.resize(len);
    if (line.size() > max_chars) line.resize(max_chars);
  }
};

// Scans a chunk for the end of the line: an LF or a Ctrl-Z. Returns the
// position of the terminator or n.
size_t FindLineEnd(const char* p, size_t n) {
  if (n == 0) return 0;  // an empty text may come without any storage
  // Two memchr passes are several times faster than one byte loop.
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', n));
  const size_t end = lf != nullptr ? static_cast<size_t>(lf - p) : n;
  const char* eof = static_cast<const char*>(std::memchr(p, kCtrlZ, end));
  return eof != nullptr ? static_cast<size_t>(eof - p) : end;
}

}  // namespace

int DosErrorFromErrno(int err, bool writing) {
  switch (err) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EMFILE:
    case ENFILE:
      return kDosTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case kNotRegularFile:
      return kDosAccessDenied;
    case EBADF:
      return 6;  // invalid handle
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskFull;
    default:
      return writing ? kDosWriteFault : kDosReadFault;
  }
}

int DosErrorForPath(const std::string& path, int err, bool writing) {
  if (err == ENOENT && !path.empty() && !IsDirectory(ParentDirectory(path)))
    return kDosPathNotFound;
  return DosErrorFromErrno(err, writing);
}

IoError::IoError(int dos_error, std::string file, std::string reason)
    : ProgramEnd(dos_error, file + ": " + reason + " (error " + std::to_string(dos_error) + ")"),
      file_(std::move(file)) {}

void ThrowIoError(const std::string& file, int err, bool writing) {
  throw IoError(DosErrorForPath(ResolveDosPath(file), err, writing), file, ErrorText(err));
}

void ReportIoError(std::string_view program, const IoError& error) {
  PrintErrorLine(program, error.what());
}

std::string ParentDirectory(std::string_view path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;  // "dir/" names dir itself
  const size_t slash = end == 0 ? std::string_view::npos : path.rfind('/', end - 1);
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string DosPathIn(std::string_view dir, std::string_view name) {
  std::string_view rest = name;
  if (rest.size() >= 2 && rest[1] == ':') rest.remove_prefix(2);
  const bool rooted = !rest.empty() && (rest[0] == '\\' || rest[0] == '/');
  if (dir.empty() || rooted) return ResolveDosPath(name);
  std::string joined(dir);
  if (joined.back() != '/' && joined.back() != '\\') joined += '/';
  joined.append(rest);
  return ResolveDosPath(joined);
}

std::string ResolveDosPath(std::string_view name) {
  std::string path(name);
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.erase(0, 2);
  }
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  if (path.empty() || Exists(path)) return path;

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  // parts[0] is empty for an absolute path, the last one empty for a
  // trailing separator; both are kept when the parts are joined again.
  std::string out;
  std::string dir;  // the directory looked in, "" for the current one
  bool found = true;
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (i > 0) out += '/';
    if (part.empty()) {
      if (i == 0) dir = "/";
      continue;
    }
    std::string name_here = part;
    if (found && part != "." && part != "..") {
      std::string exact = dir.empty() ? part : (dir == "/" ? "/" + part : dir + "/" + part);
      if (!Exists(exact)) {
        std::string folded = FindFolded(dir, part);
        if (folded.empty()) {
          found = false;  // nothing below a missing name can exist
        } else {
          name_here = folded;
        }
      }
    }
    out += name_here;
    dir = out;
  }
  return out;
}

LineReader::~LineReader() { Close(); }

bool LineReader::Open(std::string_view dos_name, int* dos_error, uint64_t max_bytes) {
  Close();
  std::string path = ResolveDosPath(dos_name);
  UniqueFd fd = OpenRegularFile(path);
  if (!fd.valid()) {
    if (dos_error != nullptr) *dos_error = DosErrorForPath(path, errno);
    return false;
  }
  Attach(fd.get(), std::string(dos_name));
  owned_ = std::move(fd);
  left_ = max_bytes;
  return true;
}

void LineReader::Attach(int fd, std::string name) {
  Close();
  fd_ = fd;
  name_ = std::move(name);
  buf_.resize(kReadBufferSize);
  pos_ = end_ = 0;
  eof_ = false;
  at_start_ = true;
  consumed_ = 0;
  left_ = kUnlimited;
}

void LineReader::Close() {
  owned_.reset();
  fd_ = -1;
  pos_ = end_ = 0;
  eof_ = true;
}

bool LineReader::Fill() {
  if (eof_ || fd_ < 0) return false;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(buf_.size(), left_));
  ssize_t n = 0;
  if (want > 0) {
    do {
      n = read(fd_, buf_.data(), want);
    } while (n < 0 && errno == EINTR);
  }
  if (n < 0) ThrowIoError(name_, errno);
  left_ -= static_cast<uint64_t>(n);
  pos_ = 0;
  end_ = static_cast<size_t>(n);
  if (n == 0) eof_ = true;
  return n > 0;
}

// Gathers the first bytes (a pipe may bring them one by one) and steps
// over a byte order mark among them.
void LineReader::SkipBomAtStart() {
  at_start_ = false;
  while (end_ < kUtf8Bom.size() && !eof_ && fd_ >= 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf_.size() - end_, left_));
    if (want == 0) break;
    ssize_t n = 0;
    do {
      n = read(fd_, buf_.data() + end_, want);
    } while (n < 0 && errno == EINTR);
    if (n < 0) ThrowIoError(name_, errno);
    if (n == 0) eof_ = true;
    left_ -= static_cast<uint64_t>(n);
    end_ += static_cast<size_t>(n);
  }
  std::string_view first(buf_.data() + pos_, end_ - pos_);
  if (SkipUtf8Bom(first)) {
    pos_ += kUtf8Bom.size();
    consumed_ += kUtf8Bom.size();
  }
}

bool LineReader::ReadLine(std::string& line, size_t max_chars) {
  line.clear();
  if (at_start_) SkipBomAtStart();
  LineCut cut;
  for (;;) {
    if (pos_ == end_ && !Fill()) break;
    const char* p = buf_.data() + pos_;
    size_t n = end_ - pos_;
    size_t at = FindLineEnd(p, n);
    cut.Take(line, p, at, max_chars);
    if (at == n) {
      pos_ = end_;
      consumed_ += n;
      continue;
    }
    consumed_ += at + 1;
    if (p[at] == kCtrlZ) {
      // The text ends here, whatever follows in the file.
      pos_ = end_;
      eof_ = true;
      break;
    }
    pos_ += at + 1;
    cut.Finish(line, max_chars);
    return true;
  }
  cut.Finish(line, max_chars);
  return cut.raw > 0;
}

bool NextLine(std::string_view& text, std::string& line, size_t max_chars) {
  line.clear();
  LineCut cut;
  size_t at = FindLineEnd(text.data(), text.size());
  cut.Take(line, text.data(), at, max_chars);
  cut.Finish(line, max_chars);
  if (at < text.size() && text[at] == '\n') {
    text.remove_prefix(at + 1);
    return true;
  }
  text = std::string_view();  // the end of the text, or a Ctrl-Z
  return cut.raw > 0;
}

}  // namespace platform
