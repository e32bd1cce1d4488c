/*
 * Remembers used nonces in a map that each Spend merges with the file, prunes, adds to and writes
 * back whole; true is returned only once that write, if there is a path, has succeeded.
 */
#include "door/web/spent_codes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "door/web/secret_file.h"
#include "platform/decimal.h"
#include "platform/files.h"
#include "platform/unique_fd.h"

namespace web {
namespace {

// Room for a full map: 4096 lines of at most 53 bytes (32, a blank, 19 digits, a newline) are
// 217088.
constexpr size_t kMaxFile = 512 * 1024;
constexpr const char* kHeading = "# konverso web console: spent codes (NONCE EXPIRES)\n";

}  // namespace

// Read at each code: a web console started again finds what the last one
// spent.
bool SpentCodes::Load(std::string* error) {
  if (path_.empty()) return true;
  std::string text;
  switch (ReadSecretFile(path_, kMaxFile, &text, error)) {
    case SecretRead::kRead:
      break;
    case SecretRead::kMissing:
      return true;
    case SecretRead::kFailed:
      return false;
    case SecretRead::kNotOurs:
      *error = path_ + " is not a file of yours alone (remove it: the codes it held expire " +
               "within minutes)";
      return false;
  }
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const size_t blank = line.find(' ');
    int64_t expires = 0;
    // Lines of another shape are skipped without an error.
    if (line.empty() || line[0] == '#' || blank != 32 ||
        !platform::ParseDecimal<int64_t>(std::string_view(line).substr(33), 0, INT64_MAX, &expires))
      continue;
    spent_.emplace(line.substr(0, 32), expires);
  }
  return true;
}

bool SpentCodes::Spend(const std::string& nonce, int64_t expires, int64_t now, std::string* error) {
  if (!Load(error)) return false;
  // An entry that expires at 1100 is already dropped at 1100.
  std::erase_if(spent_, [now](const auto& s) { return s.second <= now; });
  // A used nonce leaves *error untouched, unlike a failed file.
  if (!spent_.emplace(nonce, expires).second) return false;
  while (spent_.size() > kMax)
    spent_.erase(std::min_element(spent_.begin(), spent_.end(), [](const auto& a, const auto& b) {
      // The soonest to expire goes first, whatever the order of use.
      return a.second < b.second;
    }));
  if (path_.empty()) return true;
  std::string text = kHeading;
  for (const auto& [n, e] : spent_) text += n + " " + std::to_string(e) + "\n";
  try {
    platform::ReplaceFile(path_, text, 0600);
  } catch (const std::exception& e) {
    *error = path_ + ": " + e.what();
    // The nonce stays in the map, so this object refuses it from now on.
    return false;
  }
  return true;
}

}  // namespace web
