// Limits on paging, shared by all nodes: RADU.INI [paging] max_pages (pages
// per call) and cooldown (minutes before the same caller may page again),
// counted in a small state file (limits_file, PAGING.DAT by default):
//
//   ; konverso page limits ...                         (comment lines)
//   1767531922 1 7 29458865 2 Hans Meier
//
// one line per caller who paged lately: the last page (Unix seconds), the
// node and the caller's number of calls as the drop file gave them (0 when
// it gives none), when the caller's time on that call runs out (Unix
// minutes, 0 when unknown), the pages made in that call, and the name
// (CP437, control bytes and ^ written as ^ and two hex digits). A door
// reads and writes the file only under its lock and replaces it whole, so
// it is the old or the new file, whatever kills a door meanwhile.
//
// A later door run belongs to the same call when it is the same caller on
// the same node with the same number of calls and the same end of time
// (within two minutes: the BBS counts the time down while the caller is
// in it). A drop file without the caller's time left makes every run a call
// of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace door {

struct PageCall {
  std::string caller;  // CP437
  int node = 0;
  int32_t calls = 0;
  int64_t time_end = 0;  // Unix minutes
};

struct PageLimitRule {
  int max_pages = 0;  // 0: any
  int cooldown = 0;   // minutes, 0: none
  bool on() const { return max_pages > 0 || cooldown > 0; }
};

struct PageVerdict {
  enum class Kind { kAllowed, kTooMany, kTooSoon } kind = Kind::kAllowed;
  int pages = 0;         // pages made in this call so far
  int64_t ago = 0;       // seconds since the caller's last page
  int last_node = 0;     // where that page was made
  int wait_minutes = 0;  // kTooSoon: until the next page may be made
  bool allowed() const { return kind == Kind::kAllowed; }
};

// One line of the file per caller.
struct PageRecord {
  int64_t last_page = 0;
  int node = 0;
  int32_t calls = 0;
  int64_t time_end = 0;
  int pages = 0;
  std::string caller;
  bool operator==(const PageRecord&) const = default;
};
std::vector<PageRecord> ParsePageRecords(const std::string& contents);
std::string FormatPageRecords(const std::vector<PageRecord>& records);

// What the rule says of a page by `call` at `now` (Unix seconds).
PageVerdict JudgePage(const std::vector<PageRecord>& records, const PageCall& call,
                      const PageLimitRule& rule, int64_t now);

// The verdict from the file at `path` (missing: no page yet), read under
// its lock. Throws platform::IoError.
PageVerdict CheckPageLimits(const std::string& path, const PageCall& call,
                            const PageLimitRule& rule, int64_t now);
// The same, and when the page is allowed it is counted, all under the
// file's lock: two nodes at once never both pass a limit. Callers whose
// last page no rule looks at any more are left out. Throws
// platform::IoError.
PageVerdict RecordPage(const std::string& path, const PageCall& call, const PageLimitRule& rule,
                       int64_t now);

}  // namespace door
