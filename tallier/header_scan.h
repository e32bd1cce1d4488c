// Finding the header lines of the door's chat log in the bytes as they are
// read, without splitting the log into lines.
//
// The log is a DOS text of lines ended by LF or CR LF. A header line is one
// whose first 10 characters are "\xB3 User  : "; the caller's name follows,
// of which at most 40 characters count. Only the start of a line can hold a
// header: the start of the file, the byte after an LF and the byte after a
// Ctrl-Z (a Ctrl-Z ends a DOS text, but in a log that grows by whole lines
// it is a stray byte, and the lines after it are still read). A line longer
// than 255 characters is cut there and its rest skipped up to its line
// end, so the rest never starts a line either, and a name (at most 50
// characters into its line) always lies before the cut.
//
// So the scan looks only for the box character 0xB3, which in a log stands
// mostly in header blocks, and checks the byte before it and the prefix;
// everything else is passed over by memchr. A candidate too close to the end
// of what was read waits, with the byte before it, for the next read. A log
// that is mapped into memory is searched where it lies (SearchMapped), one
// part at a time, each part mapped with the byte before it and the bytes
// after it that decide its last candidates.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "tallier/user_chat_table.h"

namespace tallier {

// The caller's name of a header line ("\xB3 User  : " and the name, cut to
// 40 characters), or false for any other line.
bool HeaderName(std::string_view line, std::string_view& name);

class HeaderScan {
 public:
  // What decides a header that starts at a byte: the prefix, the name, and
  // one byte more that tells whether a CR after the name ends the line.
  static constexpr size_t kSpan = 10 + kMaxLogName + 1;

  // `found` gets the name of every header line, in the order of the log;
  // the view is valid during the call only. `chunk` is the size of a read.
  explicit HeaderScan(std::function<void(std::string_view)> found, size_t chunk = 1 << 20);

  // Where the next bytes of the log go, and how many fit (at least one).
  char* Room(size_t& size);
  // `n` bytes were put into Room.
  void Scan(size_t n);
  // The log ends here: decides the headers in its last bytes.
  void Finish();

  // Instead of Room and Scan: the headers that start at part[from] up to
  // part[limit - 1], where `part` holds `size` bytes of the log, part[0] is
  // the log's first byte or the byte before `from`, and the log ends at
  // part[size] when `at_end`, else part holds at least kSpan bytes from
  // every candidate on.
  void SearchMapped(const char* part, size_t from, size_t limit, size_t size, bool at_end);

 private:
  void Search(const char* buf, size_t at, size_t limit, size_t have, bool at_end);

  std::function<void(std::string_view)> found_;
  size_t capacity_;
  std::unique_ptr<char[]> buf_;
  size_t have_ = 0;  // bytes in buf_
  size_t next_ = 0;  // where the search goes on; 1 once bytes were dropped
};

}  // namespace tallier
