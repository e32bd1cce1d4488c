// DOS names and DOS text files on a POSIX file system, and the DOS error
// numbers that I/O failures carry as exit codes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/program_end.h"
#include "platform/unique_fd.h"

namespace platform {

// DOS error numbers.
inline constexpr int kDosFileNotFound = 2;
inline constexpr int kDosPathNotFound = 3;
inline constexpr int kDosTooManyFiles = 4;
inline constexpr int kDosAccessDenied = 5;
inline constexpr int kDosDiskFull = 101;  // reported as write fault
inline constexpr int kDosReadFault = 100;
inline constexpr int kDosWriteFault = 101;

// The DOS error number for an errno value (for a failed open, read or write).
int DosErrorFromErrno(int err, bool writing = false);
// The same for a failure on the POSIX path `path`: a missing file whose
// directory is missing too is "path not found" (3), not "file not found" (2).
int DosErrorForPath(const std::string& path, int err, bool writing = false);

// An I/O failure on a file: the exit code is the DOS error number, the text
// "file: reason (error N)".
class IoError : public ProgramEnd {
 public:
  IoError(int dos_error, std::string file, std::string reason);
  int dos_error() const { return exit_code(); }
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};
// Throws an IoError for errno on `file` (a DOS-style or POSIX name; it is
// resolved to tell a missing file from a missing directory).
[[noreturn]] void ThrowIoError(const std::string& file, int err, bool writing = false);

// Prints "program: file: reason (error N)" as one line on stderr.
void ReportIoError(std::string_view program, const IoError& error);

// The POSIX path for a DOS-style name: '\' is a separator, a drive prefix
// ("C:") is dropped. When the name does not exist as written, each path
// component is looked up case-insensitively (TEMPLATE.CTL finds
// template.ctl and the reverse); components that exist nowhere stay as
// written, so a file to be created gets the name as given. When several
// names differ only in case, the byte-wise smallest wins. "." and ".." are
// passed through as they are (they name the same directories on both
// systems); a trailing separator is kept, so a directory prefix stays one.
std::string ResolveDosPath(std::string_view name);

// The POSIX path of a DOS-style name that counts from the folder `dir` (a
// POSIX or DOS name, with or without a final separator; empty is the
// current directory). A name that starts at a root (\X, /x, C:\X)
// stands alone; a drive prefix is dropped either way.
std::string DosPathIn(std::string_view dir, std::string_view name);

// The folder that holds `path` (a POSIX path): "." for a bare name, "/" at
// the root; "a/b/" names b itself, so its parent is "a".
std::string ParentDirectory(std::string_view path);

// What a reader takes at most from a configuration text file: far more than
// any of them holds, and a file that is larger is read up to here only.
inline constexpr uint64_t kMaxConfigFileBytes = 1 << 20;

// Reads DOS text files line by line: CR LF or LF line ends, each line cut to
// a maximum (the rest of a longer line skipped). A Ctrl-Z ends the text, as
// it does for DOS: a final Ctrl-Z is ignored, and anything after one is
// never read. A CR right before the end of the text is a line end too; a
// lone CR inside a line is kept. A UTF-8 byte order mark at the very start
// is no part of the text (text_encoding.h). Streams through a fixed
// buffer: memory stays flat whatever the file's size or the length of its
// lines.
class LineReader {
 public:
  static constexpr uint64_t kUnlimited = UINT64_MAX;
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens the DOS-style name for reading, a regular file only (see
  // OpenRegularFile). False and the DOS error number when it cannot be
  // opened. No more than `max_bytes` of the file are read: the text ends
  // there.
  bool Open(std::string_view dos_name, int* dos_error = nullptr, uint64_t max_bytes = kUnlimited);
  // Reads from an open descriptor (not owned).
  void Attach(int fd, std::string name);
  // The next line without its line end, at most max_chars characters. False
  // at the end of the file. A read failure throws IoError.
  bool ReadLine(std::string& line, size_t max_chars = 255);
  // Bytes consumed so far, for progress.
  uint64_t Offset() const { return consumed_; }
  void Close();

 private:
  bool Fill();
  void SkipBomAtStart();
  int fd_ = -1;
  UniqueFd owned_;  // fd_ when Open opened it, none when attached
  std::string name_;
  std::string buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
  bool at_start_ = false;  // nothing read yet: a byte order mark may come
  uint64_t consumed_ = 0;
  uint64_t left_ = kUnlimited;  // bytes the reader may still take from the file
};

// Splits bytes into lines the same way LineReader does (for tests and for
// texts already in memory; the caller skips a byte order mark at the start,
// SkipUtf8Bom).
bool NextLine(std::string_view& text, std::string& line, size_t max_chars = 255);

}  // namespace platform
