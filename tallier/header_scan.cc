#include "tallier/header_scan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tallier {

namespace {

constexpr std::string_view kHeaderPrefix = "\xB3 User  : ";
constexpr char kCtrlZ = 0x1A;
constexpr size_t kSpan = HeaderScan::kSpan;
static_assert(kSpan == kHeaderPrefix.size() + kMaxLogName + 1);

bool StartsLine(char before) { return before == '\n' || before == kCtrlZ; }

// The prefix as two loads and compares, where a call of memcmp would cost
// more than the comparison.
bool HasPrefix(const char* p) {
  static_assert(kHeaderPrefix.size() == 10);
  uint64_t head, want_head;
  uint16_t tail, want_tail;
  std::memcpy(&head, p, 8);
  std::memcpy(&want_head, kHeaderPrefix.data(), 8);
  std::memcpy(&tail, p + 8, 2);
  std::memcpy(&want_tail, kHeaderPrefix.data() + 8, 2);
  return head == want_head && tail == want_tail;
}

// The length of the line at `p`, of which `n` bytes are known, as far as it
// matters for a header: its end (LF, Ctrl-Z, or the end of the log when
// `at_end`) minus the CR of a CR LF, or kSpan when it goes on beyond that.
size_t LineLength(const char* p, size_t n, bool at_end) {
  n = std::min(n, kSpan);
  const size_t from = kHeaderPrefix.size();
  size_t end = n;
  if (const void* lf = std::memchr(p + from, '\n', n - from)) {
    end = static_cast<size_t>(static_cast<const char*>(lf) - p);
  }
  if (const void* eof = std::memchr(p + from, kCtrlZ, end - from)) {
    end = static_cast<size_t>(static_cast<const char*>(eof) - p);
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
    : found_(std::move(found)), capacity_(std::max<size_t>(chunk, 1) + kSpan) {}

char* HeaderScan::Room(size_t& size) {
  if (!buf_) buf_.reset(new char[capacity_]);  // a mapped log needs none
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
  if (have_ >= kSpan) {
    Search(buf_.get(), next_, have_ - kSpan + 1, have_, false);
    next_ = have_ - kSpan + 1;
  }
}

void HeaderScan::Finish() {
  Search(buf_.get(), next_, have_, have_, true);
  next_ = have_;
}

void HeaderScan::SearchMapped(const char* part, size_t from, size_t limit, size_t size,
                              bool at_end) {
  Search(part, from, limit, size, at_end);
}

void HeaderScan::Search(const char* buf, size_t at, size_t limit, size_t have, bool at_end) {
  while (at < limit) {
    const void* hit = std::memchr(buf + at, kHeaderPrefix[0], limit - at);
    if (hit == nullptr) break;
    at = static_cast<size_t>(static_cast<const char*>(hit) - buf);
    const char* line = buf + at;
    ++at;
    // Only the log's first byte is searched at the start of the buffer.
    if (line != buf && !StartsLine(line[-1])) continue;
    const size_t known = have - static_cast<size_t>(line - buf);
    // Most boxes at a line start are the header's other lines.
    if (known < kHeaderPrefix.size() || !HasPrefix(line)) continue;
    std::string_view name;
    if (HeaderName(std::string_view(line, LineLength(line, known, at_end)), name)) found_(name);
  }
}

}  // namespace tallier
