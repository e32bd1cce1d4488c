#include "tallier/header_scan.h"

#include <algorithm>
#include <cstring>

#include "tallier/user_chat_table.h"

namespace tallier {

namespace {

constexpr std::string_view kHeaderPrefix = "\xB3 User  : ";
constexpr char kCtrlZ = 0x1A;
// What decides a header: the prefix, the name, and one byte more that tells
// whether a CR after the name ends the line (and is dropped) or not.
constexpr size_t kSpan = kHeaderPrefix.size() + kMaxLogName + 1;

bool StartsLine(char before) { return before == '\n' || before == kCtrlZ; }

// The length of the line at `p`, of which `n` bytes are known, as far as it
// matters for a header: its end (LF, Ctrl-Z, or the end of the log when
// `at_end`) minus the CR of a CR LF, or kSpan when it goes on beyond that.
size_t LineLength(const char* p, size_t n, bool at_end) {
  n = std::min(n, kSpan);
  size_t end = n;
  for (size_t i = kHeaderPrefix.size(); i < n; ++i) {
    if (p[i] == '\n' || p[i] == kCtrlZ) {
      end = i;
      break;
    }
  }
  if (end == n && !(at_end && n < kSpan)) return kSpan;
  if (end > 0 && p[end - 1] == '\r') --end;
  return end;
}

}  // namespace

bool HeaderName(std::string_view line, std::string_view& name) {
  if (line.substr(0, kHeaderPrefix.size()) != kHeaderPrefix) return false;
  name = line.substr(kHeaderPrefix.size(), kMaxLogName);
  return true;
}

HeaderScan::HeaderScan(std::function<void(std::string_view)> found, size_t chunk)
    : found_(std::move(found)),
      capacity_(std::max<size_t>(chunk, 1) + kSpan),
      buf_(new char[capacity_]) {}

char* HeaderScan::Room(size_t& size) {
  // Keep what is not searched yet and the byte before it, which tells
  // whether it starts a line.
  if (next_ > 1) {
    size_t keep = next_ - 1;
    std::memmove(buf_.get(), buf_.get() + keep, have_ - keep);
    have_ -= keep;
    next_ = 1;
  }
  size = capacity_ - have_;
  return buf_.get() + have_;
}

void HeaderScan::Scan(size_t n) {
  have_ += n;
  if (have_ >= kSpan) Search(have_ - kSpan + 1, false);
}

void HeaderScan::Finish() { Search(have_, true); }

void HeaderScan::Search(size_t limit, bool at_end) {
  const char* buf = buf_.get();
  size_t at = next_;
  while (at < limit) {
    const void* hit = std::memchr(buf + at, kHeaderPrefix[0], limit - at);
    if (hit == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(hit) - buf);
    const char* line = buf + at;
    ++at;
    // Only the log's first byte is searched at the start of the buffer.
    if (line != buf && !StartsLine(line[-1])) continue;
    std::string_view name;
    size_t known = have_ - static_cast<size_t>(line - buf);
    if (HeaderName(std::string_view(line, LineLength(line, known, at_end)), name)) found_(name);
  }
  next_ = limit;
}

}  // namespace tallier
