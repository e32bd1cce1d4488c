/*
 * Keeps a text file of recent pages, one line per caller, and judges a new page against it by a
 * cap per call and a cooldown between pages. JudgePage decides on parsed records alone, without
 * touching the file. CheckPageLimits feeds it under a shared lock, while RecordPage also rewrites
 * the file when the page is allowed. Times are Unix seconds, except the end of a call, which is in
 * Unix minutes.
 */
#include "door/paging/page_limits.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "door/bbs/page_message.h"
#include "platform/dosfs.h"
#include "platform/files.h"

namespace door {
namespace {

// Two minutes: the end of a call's time as two runs of the door see it.
constexpr int64_t kSameCallMinutes = 2;
// A record no limit looks at is kept this long after the end of its call.
constexpr int64_t kKeepAfterCallSeconds = 10 * 60;
constexpr size_t kMaxStateBytes = 1 << 20;

// The end of the call tells apart calls that share node and call count. Ends of 1000 and 1002 are
// the same call, 1000 and 1003 are not; 0 means the end is unknown and never matches.
bool SameCall(const PageRecord& r, const PageCall& c) {
  return r.node == c.node && r.calls == c.calls && c.time_end != 0 && r.time_end != 0 &&
         std::llabs(r.time_end - c.time_end) <= kSameCallMinutes;
}

// Reads at explicit offsets, so the descriptor's own file position plays no part. The size is
// tested before each append, so the result exceeds kMaxStateBytes by at most one buffer.
std::string ReadLocked(int fd, const std::string& path) {
  std::string contents;
  char buf[8192];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) platform::ThrowIoError(path, errno, false);
    if (n == 0 || contents.size() > kMaxStateBytes) break;
    contents.append(buf, static_cast<size_t>(n));
    at += n;
  }
  return contents;
}

}  // namespace

std::vector<PageRecord> ParsePageRecords(const std::string& contents) {
  std::vector<PageRecord> out;
  size_t pos = 0;
  while (pos < contents.size()) {
    size_t end = contents.find('\n', pos);
    if (end == std::string::npos) end = contents.size();
    std::string line = contents.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == ';') continue;
    PageRecord r;
    long long last = 0, time_end = 0;
    int node = 0, calls = 0, pages = 0, used = 0;
    // %n is not counted in sscanf's result, hence 5. It yields the offset where the name starts,
    // after the blanks; a line that ends there has no name and is skipped.
    if (std::sscanf(line.c_str(), "%lld %d %d %lld %d %n", &last, &node, &calls, &time_end, &pages,
                    &used) != 5 ||
        used <= 0 || static_cast<size_t>(used) >= line.size())
      continue;  // not a line of ours: passed over
    r.last_page = last;
    r.node = node;
    r.calls = calls;
    r.time_end = time_end;
    r.pages = pages;
    r.caller = kit::UnescapeMessageField(line.substr(static_cast<size_t>(used)));
    out.push_back(r);
  }
  return out;
}

std::string FormatPageRecords(const std::vector<PageRecord>& records) {
  std::string out =
      "; konverso page limits: last page (Unix seconds), node, calls, end of the call's time\r\n"
      "; (Unix minutes), pages in that call, caller\r\n";
  for (const PageRecord& r : records) {
    char head[96];
    // Five numbers of full width, their signs and the blanks take at most 78 characters, so `head`
    // holds them. The name is appended separately because its length has no bound here.
    std::snprintf(head, sizeof head, "%lld %d %d %lld %d ", static_cast<long long>(r.last_page),
                  r.node, r.calls, static_cast<long long>(r.time_end), r.pages);
    out += head + kit::EscapeMessageField(r.caller) + "\r\n";
  }
  return out;
}

// Only the caller's first record counts, which suffices because RecordPage keeps one per caller.
// The cooldown applies across calls and nodes, the cap only when the record belongs to this same
// call.
PageVerdict JudgePage(const std::vector<PageRecord>& records, const PageCall& call,
                      const PageLimitRule& rule, int64_t now) {
  PageVerdict v;
  for (const PageRecord& r : records) {
    if (r.caller != call.caller) continue;
    v.ago = now - r.last_page;
    v.last_node = r.node;
    if (SameCall(r, call)) v.pages = r.pages;
    if (rule.cooldown > 0 && v.ago < int64_t{rule.cooldown} * 60) {
      v.kind = PageVerdict::Kind::kTooSoon;
      // A last page in the future, after the clock was set back, counts as made just now, so the
      // wait never exceeds the cooldown.
      const int64_t wait = int64_t{rule.cooldown} * 60 - std::max<int64_t>(v.ago, 0);
      // Rounded up: a cooldown of 10 minutes with 125 seconds gone leaves 475 seconds, and (475 +
      // 59) / 60 = 8 minutes.
      v.wait_minutes = static_cast<int>((wait + 59) / 60);
    }
    break;
  }
  // The cap on the call comes first: waiting would not help.
  if (rule.max_pages > 0 && v.pages >= rule.max_pages) v.kind = PageVerdict::Kind::kTooMany;
  return v;
}

PageVerdict CheckPageLimits(const std::string& path, const PageCall& call,
                            const PageLimitRule& rule, int64_t now) {
  const platform::UniqueFd fd = platform::OpenSharedLocked(path);
  if (!fd.valid()) {
    // No file means no page was recorded yet, so the call is judged against an empty list.
    if (errno == ENOENT) return JudgePage({}, call, rule, now);
    platform::ThrowIoError(path, errno, false);
  }
  return JudgePage(ParsePageRecords(ReadLocked(fd.get(), path)), call, rule, now);
}

PageVerdict RecordPage(const std::string& path, const PageCall& call, const PageLimitRule& rule,
                       int64_t now) {
  platform::RemoveStaleTemporaries(path);
  // Held until return, so reading, judging and replacing all happen under one lock.
  platform::FileLock lock(path, /*create=*/true, platform::kPrivateFileMode);
  std::vector<PageRecord> records = ParsePageRecords(ReadLocked(lock.fd(), path));
  const PageVerdict v = JudgePage(records, call, rule, now);
  // A refused try leaves the file as it was: it neither adds to the count nor restarts the
  // cooldown.
  if (!v.allowed()) return v;
  std::vector<PageRecord> kept;
  // This replaces the caller's old record, which the loop below drops. With max_pages = 3 the
  // stored count goes 1, 2, 3 within a call, and the fourth page is refused.
  kept.push_back({now, call.node, call.calls, call.time_end, v.pages + 1, call.caller});
  for (PageRecord& r : records) {
    if (r.caller == call.caller) continue;
    const bool cooling = now - r.last_page < int64_t{rule.cooldown} * 60;
    // time_end is in minutes and now in seconds: an end of 1000 keeps the record until second
    // 60600.
    const bool in_call = r.time_end != 0 && now < r.time_end * 60 + kKeepAfterCallSeconds;
    if (cooling || in_call) kept.push_back(std::move(r));
  }
  platform::ReplaceFile(path, FormatPageRecords(kept), platform::kPrivateFileMode);
  return v;
}

}  // namespace door
