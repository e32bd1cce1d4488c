/*
 * Publishes the web console's address and key in a locked file, and turns that file into links
 * with signed, expiring codes. PublishWebLink writes the file and returns the descriptor whose
 * lock marks the web console as running. WebConsoleLink tests that lock, reads address and key,
 * and appends a code from MakeLinkCode; ReadLinkCode checks such a code with the same key. The
 * lock lasts as long as the descriptor is open, so the publisher must keep it.
 */
#include "door/attach/web_link.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace kit {
namespace {

constexpr size_t kMaxFile = 4096;
constexpr size_t kKeyLength = 64;

// Refuses empty text, spaces, control bytes and everything from 0x7F up; where char is signed,
// bytes from 0x80 are negative and fail the first comparison.
bool Printable(const std::string& text) {
  for (char c : text)
    if (c <= ' ' || c >= 0x7F) return false;
  return !text.empty();
}

bool IsHex(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string Hex(const unsigned char* bytes, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

std::string Mac(std::string_view key, std::string_view text) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  // The key goes in as its hex text, not decoded to bytes, so maker and reader must pass the same
  // characters.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), mac, &n);
  return Hex(mac, n);
}

}  // namespace

std::string RandomHex(size_t bytes) {
  unsigned char buf[64];
  if (bytes > sizeof buf || ::getrandom(buf, bytes, 0) != static_cast<ssize_t>(bytes)) return "";
  return Hex(buf, bytes);
}

bool IsBrowserName(std::string_view name) {
  if (name.empty() || name.size() > 32) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
          c == '-'))
      return false;
  return true;
}

std::string MakeLinkCode(std::string_view key, int64_t now, std::string_view name) {
  const std::string nonce = RandomHex(16);
  if (nonce.empty()) return "";
  const std::string text =
      std::to_string(now + kLinkCodeSeconds) + "." + std::string(name) + "." + nonce;
  return text + "." + Mac(key, text);
}

bool ReadLinkCode(std::string_view key, std::string_view code, LinkCode* out) {
  // The last dot sets off the MAC; the first and last dots of the rest then bound the name.
  // 1300.phone.NONCE.MAC gives 1300, phone and NONCE, and an empty name leaves two dots side by
  // side.
  const size_t mac_at = code.rfind('.');
  if (mac_at == std::string_view::npos) return false;
  const std::string_view text = code.substr(0, mac_at), mac = code.substr(mac_at + 1);
  const size_t name_at = text.find('.'), nonce_at = text.rfind('.');
  if (name_at == std::string_view::npos || nonce_at == name_at) return false;
  const std::string_view expires = text.substr(0, name_at);
  const std::string_view name = text.substr(name_at + 1, nonce_at - name_at - 1);
  const std::string_view nonce = text.substr(nonce_at + 1);
  const std::string want = Mac(key, text);
  // The lengths must match first, since CRYPTO_memcmp reads want.size() bytes from both; its time
  // does not tell where they differ.
  if (mac.size() != want.size() || CRYPTO_memcmp(mac.data(), want.data(), want.size()) != 0)
    return false;
  int64_t seconds = 0;
  for (char c : expires) {
    // The bound leaves room for one more digit up to 9, so the next line cannot overflow.
    if (c < '0' || c > '9' || seconds > (INT64_MAX - 9) / 10) return false;
    seconds = seconds * 10 + (c - '0');
  }
  if (expires.empty() || (!name.empty() && !IsBrowserName(name)) || !IsHex(nonce, 32)) return false;
  // Filled in only after the checks above, so a refused code leaves the caller's values as they
  // were.
  out->expires = seconds;
  out->name = std::string(name);
  out->nonce = std::string(nonce);
  return true;
}

std::string WebLinkPath(const std::string& console_dir) { return console_dir + "/web.url"; }

std::string WebConsoleLink(const std::string& console_dir, int node, std::string_view name) {
  const platform::UniqueFd link(
      ::open(WebLinkPath(console_dir).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  const int fd = link.get();
  if (fd < 0) return "";
  std::string text;
  struct stat st;
  // Locked by the web console while it runs: the shared lock is refused.
  const bool running = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  // Owner and mode are asked of the open descriptor, so they hold for the very file that is read,
  // whatever takes its name meanwhile.
  if (running && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) == 0) {
    char buf[kMaxFile + 1];
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    if (n > 0) text.assign(buf, static_cast<size_t>(n));
  }
  // Both line ends are required: a key line cut short, or text left empty by the checks above,
  // gives no link.
  const size_t first = text.find('\n');
  if (first == std::string::npos) return "";
  const size_t second = text.find('\n', first + 1);
  if (second == std::string::npos) return "";
  const std::string base = text.substr(0, first);
  const std::string key = text.substr(first + 1, second - first - 1);
  if (!Printable(base) || !base.ends_with('/') || !IsHex(key, kKeyLength)) return "";
  const std::string code = MakeLinkCode(key, static_cast<int64_t>(::time(nullptr)), name);
  if (code.empty()) return "";
  return base + "?code=" + code + (node > 0 ? "&node=" + std::to_string(node) : "");
}

platform::UniqueFd PublishWebLink(const std::string& console_dir, const std::string& base_url,
                                  const std::string& key, std::string* error) {
  const std::string path = WebLinkPath(console_dir);
  // Written whole and locked under a name of its own, then put in place at
  // once: a door never reads half a file, nor one that nobody has locked
  // yet (which it would take for a web console that ended).
  const std::string tmp = path + ".new" + std::to_string(::getpid());
  ::unlink(tmp.c_str());
  // O_EXCL accepts only a file made by this call. The fchmod below sets exactly 0600, since the
  // umask may have taken bits from the mode given here.
  platform::UniqueFd fd(
      ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const std::string lines = base_url + "\n" + key + "\n";
  if (!fd.valid() || ::fchmod(fd.get(), 0600) != 0 || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 ||
      ::write(fd.get(), lines.data(), lines.size()) != static_cast<ssize_t>(lines.size())) {
    *error = path + ": " + std::strerror(errno);
    if (fd.valid()) ::unlink(tmp.c_str());
    return platform::UniqueFd();
  }
  auto fail = [&](const std::string& why) {
    *error = why;
    ::unlink(tmp.c_str());
    return platform::UniqueFd();
  };
  // Where there is none, the link makes it without replacing one that
  // another web console put there meanwhile.
  if (::link(tmp.c_str(), path.c_str()) == 0) {
    ::unlink(tmp.c_str());
    // The lock belongs to the open file and not to its name, so it outlasts this unlink, and the
    // rename below as well.
    return fd;
  }
  // EEXIST means the name is taken; the other two can come from a file system without hard links,
  // where the rename has to do.
  if (errno != EEXIST && errno != EPERM && errno != EOPNOTSUPP)
    return fail(path + ": " + std::strerror(errno));
  // One is there: a web console's that runs holds its lock; the lock of one
  // that ended is taken and held while the new file replaces it, so that a
  // second web console starting now finds it held.
  const platform::UniqueFd old(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (old.valid() && ::flock(old.get(), LOCK_EX | LOCK_NB) != 0)
    return fail(errno == EWOULDBLOCK ? "another web console runs for " + console_dir
                                     : path + ": " + std::strerror(errno));
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(path + ": " + std::strerror(errno));
  return fd;
}

// Compares device and inode. While fd is open its inode stays in use, so a file made anew cannot
// pass for it; lstat looks at the name itself, so a symbolic link to the held file does not match.
bool WebLinkInPlace(const std::string& console_dir, int fd) {
  struct stat there, held;
  return fd >= 0 && ::lstat(WebLinkPath(console_dir).c_str(), &there) == 0 &&
         ::fstat(fd, &held) == 0 && there.st_dev == held.st_dev && there.st_ino == held.st_ino;
}

}  // namespace kit
