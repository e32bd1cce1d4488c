/*
 * Keeps the list of paired browsers in a small text file and answers which browser a credential
 * belongs to. Changes take the lock, read the list, alter it in memory and replace the file by a
 * rename, so lookups can read without the lock and still see a whole list. A credential is stored
 * only as its keyed hash, and a lookup hashes what it is given and compares. Visits also refresh
 * the time a browser was last seen, but rewrite the file only once that mark is old enough.
 */
#include "door/web/paired_browsers.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "door/attach/web_link.h"
#include "door/web/secret_file.h"
#include "door/web/web_token.h"
#include "platform/decimal.h"
#include "platform/unique_fd.h"

namespace web {
namespace {

constexpr size_t kMaxFile = 256 * 1024;
constexpr const char* kHeading =
    "# konverso web console: paired browsers (HASH PAIRED SEEN NAME)\n";

// The 32 bytes of the MAC become 64 lower-case digits, the length Parse demands; a byte 0xa7 gives
// "a7". With another token the same credential hashes differently, so older entries match nothing.
std::string Hash(const std::string& token, std::string_view credential) {
  static constexpr char kDigits[] = "0123456789abcdef";
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  HMAC(EVP_sha256(), token.data(), static_cast<int>(token.size()),
       reinterpret_cast<const unsigned char*>(credential.data()), credential.size(), mac, &n);
  std::string out;
  for (unsigned i = 0; i < n; ++i) {
    out += kDigits[mac[i] >> 4];
    out += kDigits[mac[i] & 15];
  }
  return out;
}

bool Parse(const std::string& path, const std::string& text, std::vector<PairedBrowser>* out,
           std::string* error) {
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    PairedBrowser b;
    // Three words: a line of a web console that kept no SEEN.
    const bool read =
        (w.size() == 3 || w.size() == 4) &&
        platform::ParseDecimal<int64_t>(w[1], 0, INT64_MAX, &b.paired) &&
        (w.size() == 3 || platform::ParseDecimal<int64_t>(w[2], 0, INT64_MAX, &b.seen));
    // The name is the last word in both forms: w[2] of three words, w[3] of four.
    if (read) {
      b.hash = w[0];
      b.name = w.back();
      if (w.size() == 3) b.seen = b.paired;
    }
    // One bad line refuses the whole list, so a change that starts from the list stops before
    // Write and cannot drop the line.
    if (!read || b.hash.size() != 64 || !kit::IsBrowserName(b.name)) {
      *error = path + " line " + std::to_string(number) +
               " is no paired browser; mend it, or forget them all with --new-token";
      return false;
    }
    out->push_back(std::move(b));
  }
  return true;
}

// Replaces the file whole, with mode 0600 before a line goes in.
bool Write(const std::string& path, const std::vector<PairedBrowser>& browsers,
           std::string* error) {
  std::string text = kHeading;
  for (const PairedBrowser& b : browsers)
    text += b.hash + " " + std::to_string(b.paired) + " " + std::to_string(b.seen) + " " + b.name +
            "\n";
  // The new file lies in the same directory, which lets rename() swap it in as one step. A
  // leftover from a write that was cut short has to go first, or O_EXCL would refuse to create it.
  const std::string tmp = path + ".new";
  ::unlink(tmp.c_str());
  platform::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  // The order matters: the mode is set before any hash is written, and the data is synced before
  // the rename gives it the real name. A short write counts as a failure.
  const bool written =
      fd.valid() && ::fchmod(fd.get(), 0600) == 0 &&
      ::write(fd.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
      ::fsync(fd.get()) == 0;
  // Saved here because closing the descriptor may change errno; if only the rename fails, the
  // message uses errno as it is then.
  const int err = errno;
  fd.reset();
  if (!written || ::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = "the paired browsers cannot be kept in " + path + ": " +
             std::strerror(written ? errno : err);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// The lock every change of the file holds, from reading to replacing.
platform::UniqueFd Lock(const std::string& path, std::string* error) {
  // A file of its own carries the lock, since the list itself is replaced at each change and a
  // lock on it would stay with the old file.
  const std::string lock = path + ".lock";
  platform::UniqueFd fd(::open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  // Waits while another holder has the lock. It is released when the returned descriptor closes,
  // so callers keep it in a variable until their Write is done.
  if (!fd.valid() || ::flock(fd.get(), LOCK_EX) != 0) {
    *error = lock + ": " + std::strerror(errno);
    return platform::UniqueFd();
  }
  return fd;
}

}  // namespace

// "/a/b/token" gives "/a/b/web.browsers", and a bare "token" gives "./web.browsers".
std::string BrowsersPath(const std::string& token_file) {
  const size_t slash = token_file.rfind('/');
  return (slash == std::string::npos ? std::string(".") : token_file.substr(0, slash)) +
         "/web.browsers";
}

bool ListBrowsers(const std::string& path, std::vector<PairedBrowser>* out, std::string* error) {
  // Callers read twice into the same vector, so the first result must not remain.
  out->clear();
  std::string text;
  switch (ReadSecretFile(path, kMaxFile, &text, error)) {
    case SecretRead::kRead:
      break;
    case SecretRead::kMissing:
      // No file is an empty list, not an error, so the first pairing can create it.
      return true;
    case SecretRead::kFailed:
      return false;
    case SecretRead::kNotOurs:
      *error = path + " is not a file of yours alone; forget every browser with --new-token";
      return false;
  }
  return Parse(path, text, out, error);
}

bool PairBrowser(const std::string& path, const std::string& token, std::string_view wanted,
                 int64_t now, std::string* name, std::string* credential, std::string* error) {
  // Taken before the list is read, so that two pairings at once cannot pick the same free name or
  // overwrite each other's entry.
  const platform::UniqueFd lock = Lock(path, error);
  std::vector<PairedBrowser> browsers;
  if (!lock.valid() || !ListBrowsers(path, &browsers, error)) return false;
  *name = std::string(wanted);
  // Runs only when no name was asked for; with browser-1 and browser-3 taken it settles on
  // browser-2.
  for (int n = 1; name->empty(); ++n) {
    const std::string candidate = "browser-" + std::to_string(n);
    bool taken = false;
    for (const PairedBrowser& b : browsers) taken = taken || b.name == candidate;
    if (!taken) *name = candidate;
  }
  *credential = kit::RandomHex(32);
  if (credential->empty()) {
    *error = "no random bytes for a credential";
    return false;
  }
  // Names stay unique: the entry replaced here takes its hash with it, so that browser's old
  // credential no longer matches.
  std::erase_if(browsers, [&](const PairedBrowser& b) { return b.name == *name; });
  browsers.push_back({Hash(token, *credential), now, now, *name});
  return Write(path, browsers, error);
}

std::string BrowserOf(const std::string& path, const std::string& token,
                      std::string_view credential) {
  std::vector<PairedBrowser> browsers;
  std::string error;
  // A list that cannot be read gives the same empty answer as an unknown credential; the error
  // text is dropped.
  if (credential.size() != 64 || !ListBrowsers(path, &browsers, &error)) return "";
  const std::string hash = Hash(token, credential);
  for (const PairedBrowser& b : browsers)
    if (SameSecret(b.hash, hash)) return b.name;
  return "";
}

Visit SeeBrowser(const std::string& path, const std::string& token, std::string_view credential,
                 int64_t now, int64_t login_seconds) {
  Visit visit;
  std::vector<PairedBrowser> browsers;
  std::string error;
  if (credential.size() != 64 || !ListBrowsers(path, &browsers, &error)) return visit;
  const std::string hash = Hash(token, credential);
  const auto it = std::find_if(browsers.begin(), browsers.end(),
                               [&](const PairedBrowser& b) { return SameSecret(b.hash, hash); });
  if (it == browsers.end()) return visit;
  // Copied now, because the second read below clears the vector that `it` points into.
  visit.name = it->name;
  visit.seen = it->seen;
  // A clock set back is no reason to refuse.
  if (now - it->seen >= login_seconds) {
    visit.state = Visit::kExpired;
    return visit;
  }
  visit.state = Visit::kPaired;
  if (now - it->seen < kSeenStep) return visit;
  // Read again under the lock: a pairing or a --forget may have come
  // between. A mark that cannot be written costs the browser nothing now.
  const platform::UniqueFd lock = Lock(path, &error);
  if (!lock.valid() || !ListBrowsers(path, &browsers, &error)) return visit;
  for (PairedBrowser& b : browsers)
    if (SameSecret(b.hash, hash)) {
      b.seen = now;
      Write(path, browsers, &error);
      visit.seen = now;
    }
  return visit;
}

bool MarkSeen(const std::string& path, std::string_view name, int64_t now, std::string* error) {
  std::vector<PairedBrowser> browsers;
  if (!ListBrowsers(path, &browsers, error)) return false;
  // A mark later than `now` is stale too: after the clock went back from 10000 to 9000, the mark
  // is set to 9000, where SeeBrowser would leave it.
  const auto stale = [&](const PairedBrowser& b) {
    return b.name == name && (now - b.seen >= kSeenStep || now < b.seen);
  };
  // This first look needs no lock, so the usual call, with a fresh mark or an unknown name,
  // neither waits nor writes.
  if (std::none_of(browsers.begin(), browsers.end(), stale)) return true;
  const platform::UniqueFd lock = Lock(path, error);
  if (!lock.valid() || !ListBrowsers(path, &browsers, error)) return false;
  // Tested again on the new list, since another process may have moved the mark meanwhile.
  for (PairedBrowser& b : browsers)
    if (stale(b)) b.seen = now;
  return Write(path, browsers, error);
}

bool ForgetBrowser(const std::string& path, std::string_view name, std::string* error) {
  const platform::UniqueFd lock = Lock(path, error);
  std::vector<PairedBrowser> browsers;
  if (!lock.valid() || !ListBrowsers(path, &browsers, error)) return false;
  if (std::erase_if(browsers, [&](const PairedBrowser& b) { return b.name == name; }) == 0) {
    *error = "no browser is paired as \"" + std::string(name) +
             "\" (konverso --web --list-browsers lists them)";
    return false;
  }
  return Write(path, browsers, error);
}

// Does not read the old list, so it also works on a file that Parse refuses; what remains is the
// heading alone.
bool ForgetAllBrowsers(const std::string& path, std::string* error) {
  const platform::UniqueFd lock = Lock(path, error);
  return lock.valid() && Write(path, {}, error);
}

}  // namespace web
