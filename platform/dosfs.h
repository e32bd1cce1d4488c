// DOS names and DOS text files on a POSIX file system, and the DOS error
// numbers that I/O failures carry as exit codes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/program_end.h"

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
// Throws an IoError for errno on `file`.
[[noreturn]] void ThrowIoError(const std::string& file, int err, bool writing = false);

// Prints "program: file: reason (error N)" as one line on stderr.
void ReportIoError(std::string_view program, const IoError& error);

// The POSIX path for a DOS-style name: '\' is a separator, a drive prefix
// ("C:") is dropped. When the name does not exist as written, each path
// component is looked up case-insensitively (TEMPLATE.CTL finds
// template.ctl and the reverse); components that exist nowhere stay as
// written, so a file to be created gets the name as given.
std::string ResolveDosPath(std::string_view name);

// Reads DOS text files line by line: CR LF or LF line ends, each line cut to
// a maximum (the rest of a longer line skipped), a Ctrl-Z at the end of the
// file ignored. Streams: memory stays flat whatever the file's size.
class LineReader {
 public:
  LineReader() = default;
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens the DOS-style name for reading. False and the DOS error number when
  // it cannot be opened.
  bool Open(std::string_view dos_name, int* dos_error = nullptr);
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
  int fd_ = -1;
  bool owned_ = false;
  std::string name_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
  uint64_t consumed_ = 0;
};

// Splits bytes into lines the same way LineReader does (for tests and for
// texts already in memory).
bool NextLine(std::string_view& text, std::string& line, size_t max_chars = 255);

}  // namespace platform
