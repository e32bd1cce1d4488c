/*
 * Holds the messages file in memory and turns what follows the sysop's mark into the JSON the page
 * gets. Reload compares both files with the last look, reads the messages again when something
 * changed, and sets contents_ and problem_ for Rebuild, which checks the mark against contents_
 * and builds json_. MarkRead checks an offset against those same held bytes, not the file on disk,
 * before it replaces the mark file.
 */
#include "door/web/caller_messages.h"

#include <openssl/sha.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <vector>

#include "door/bbs/page_message.h"
#include "platform/cp437.h"
#include "platform/decimal.h"
#include "platform/files.h"
#include "platform/read_file.h"

namespace web {
namespace {

// Years of messages are far less; a file beyond it is no messages file.
constexpr size_t kMaxFile = 16 << 20;
constexpr size_t kMaxMark = 128;

// Two lower-case digits a byte, the high half first: 0xAF gives "af". Marks are both written and
// compared with this text, so changing its form would make old marks unfit.
std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char b : digest) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

// CP437 of a message as the page shows it: control bytes as look-alikes.
std::string Shown(std::string_view cp437) { return platform::Cp437ToUtf8(cp437); }

}  // namespace

CallerMessages::CallerMessages(std::string messages_file, std::string mark_file)
    : messages_file_(std::move(messages_file)), mark_file_(std::move(mark_file)) {
  // Gives json() a whole document before the first look; contents_ is still empty, so it lists
  // nothing.
  Rebuild();
}

bool CallerMessages::Reload() {
  auto look = [](const std::string& path) {
    Seen s;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime_ns = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
    return s;
  };
  // Taken before the read: bytes appended after this make the size differ from seen_, so a later
  // look notices them.
  const Seen file = look(messages_file_), mark = look(mark_file_);
  if (loaded_ && file == seen_ && mark == mark_seen_) return false;
  mark_seen_ = mark;
  if (!file.exists) {
    seen_ = file;
    loaded_ = true;
    contents_.clear();
    problem_.clear();
    return Rebuild();
  }
  const platform::UniqueFd fd = platform::OpenRegularFile(messages_file_);
  if (!fd.valid()) {
    problem_ = messages_file_ + ": " + platform::ErrorText(errno);
    seen_ = file;
    loaded_ = true;
    return Rebuild();
  }
  // A door in the middle of its block: the next look reads it whole.
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return false;
  problem_.clear();
  // Filled apart from contents_, so a read that fails halfway leaves the last whole copy listed.
  std::string contents;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Tried again at the next look.
      problem_ = messages_file_ + ": " + platform::ErrorText(errno);
      return Rebuild();
    }
    if (n == 0) break;
    contents.append(buf, static_cast<size_t>(n));
    // Checked after each piece, so at most one buffer beyond the 16 MiB is held. The list is then
    // empty beside the problem.
    if (contents.size() > kMaxFile) {
      problem_ = messages_file_ + " is larger than " + std::to_string(kMaxFile >> 20) +
                 " MiB; konverso --messages prints it";
      contents.clear();
      break;
    }
  }
  seen_ = file;
  loaded_ = true;
  contents_ = std::move(contents);
  return Rebuild();
}

bool CallerMessages::Rebuild() {
  std::vector<size_t> ends;
  const std::vector<kit::PageMessage> all = kit::ParsePageMessages(contents_, &ends);
  // Where the unread ones begin: the mark, while the bytes before it are
  // those that were read.
  size_t start = 0;
  const platform::SmallFile mark = platform::ReadSmallFile(mark_file_, kMaxMark);
  if (mark.ok) {
    const std::string_view line(mark.bytes);
    const size_t blank = line.find(' ');
    size_t offset = 0;
    // The range keeps the offset within contents_, so a mark past the end of a shortened file
    // fails here. A wrong hash fails too: "3 0000" leaves start at 0 and everything unread.
    if (blank != std::string_view::npos &&
        platform::ParseDecimal<size_t>(line.substr(0, blank), 0, contents_.size(), &offset) &&
        line.substr(blank + 1, 64) == Sha256Hex(std::string_view(contents_).substr(0, offset)))
      start = offset;
  }
  // ends[i] lies just past message i: with ends 120 and 250 and start 120, first is 1.
  size_t first = 0;
  while (first < all.size() && ends[first] <= start) ++first;
  const size_t unread = all.size() - first;
  // With 55 unread this skips the 5 oldest of them, and "more" says 5.
  const size_t shown_from = first + (unread > kMaxShown ? unread - kMaxShown : 0);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (size_t i = shown_from; i < all.size(); ++i) {
    const kit::PageMessage& m = all[i];
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d:%02d", m.when.year, m.when.month,
                  m.when.day, m.when.hour, m.when.minute, m.when.second);
    nlohmann::ordered_json lines = nlohmann::ordered_json::array();
    for (const std::string& l : m.lines) lines.push_back(Shown(l));
    list.push_back({{"node", m.node},
                    {"when", when},
                    {"outcome", m.aborted ? "aborted" : "unanswered"},
                    {"caller", Shown(m.caller)},
                    {"reason", Shown(m.reason)},
                    {"lines", std::move(lines)}});
  }
  // With nothing unread, upto stays at the mark; otherwise it is the end of the last message, so
  // marking it also covers those only counted in "more".
  nlohmann::ordered_json j = {{"messages", std::move(list)},
                              {"more", shown_from - first},
                              {"upto", all.empty() || unread == 0 ? start : ends.back()}};
  if (!problem_.empty()) j["problem"] = Shown(problem_);
  // Bytes that are not valid UTF-8 become U+FFFD; the default handler would throw.
  std::string json = j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  if (json == json_) return false;
  json_ = std::move(json);
  return true;
}

bool CallerMessages::MarkRead(std::string_view upto, std::string* error) {
  std::vector<size_t> ends;
  kit::ParsePageMessages(contents_, &ends);
  size_t offset = 0;
  // Only 0 or the end of a message in contents_ will do, as an offset inside a message would cut
  // it in two. 0 marks nothing read.
  if (!platform::ParseDecimal<size_t>(upto, 0, contents_.size(), &offset) ||
      (offset != 0 && std::find(ends.begin(), ends.end(), offset) == ends.end())) {
    *error = "the messages changed meanwhile; look at them again";
    return false;
  }
  try {
    platform::ReplaceFile(mark_file_,
                          std::to_string(offset) + " " +
                              Sha256Hex(std::string_view(contents_).substr(0, offset)) + "\n",
                          0600);
  } catch (const std::exception& e) {
    *error = e.what();
    return false;
  }
  Reload();
  return true;
}

}  // namespace web
