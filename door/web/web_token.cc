/*
 * Keeps secrets in files as one line of lower-case hex, readable by their owner alone. Loading
 * takes a secret from its file, or makes one from the kernel's random bytes when the file is
 * missing or a renewal is asked for, and refuses a file whose owner, mode or content is wrong.
 * MoveFromConsoleDir has to run before the first load at the new path: once a token exists there,
 * it moves nothing.
 */
#include "door/web/web_token.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace web {
namespace {

// High half first: the byte 0xa5 gives 10 and 5, so "a5", and n bytes give 2n digits.
std::string Hex(const unsigned char* bytes, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

bool IsToken(std::string_view text) {
  if (text.size() != kTokenLength) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool MakeToken(const std::string& path, const char* what, std::string* token, std::string* error) {
  unsigned char bytes[kTokenLength / 2];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    *error = std::string("no random bytes: ") + std::strerror(errno);
    return false;
  }
  *token = Hex(bytes, sizeof bytes);
  // Made with mode 0600 before the secret goes in; replaced whole, so a
  // reader never finds half a token.
  const std::string tmp = path + ".new";
  ::unlink(tmp.c_str());
  // O_EXCL after the unlink ensures a new file, never one that somebody already holds open; fchmod
  // then sets the mode whatever the umask took away. The fsync comes before the rename, so that a
  // crash does not leave the name on an empty file.
  platform::UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  const std::string line = *token + "\n";
  const bool written =
      fd.valid() && ::fchmod(fd.get(), 0600) == 0 &&
      ::write(fd.get(), line.data(), line.size()) == static_cast<ssize_t>(line.size()) &&
      ::fsync(fd.get()) == 0;
  // Closing may change errno, so the reason of a failed write is saved first.
  const int err = errno;
  fd.reset();
  if (!written || ::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = std::string("the ") + what + " cannot be kept in " + path + ": " +
             std::strerror(written ? errno : err);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool LoadToken(const std::string& path, bool renew, std::string* token, bool* made,
               std::string* error) {
  return LoadSecret(path, "token", renew, token, made, error);
}

bool LoadSecret(const std::string& path, const char* what, bool renew, std::string* token,
                bool* made, std::string* error) {
  *made = false;
  const std::string file = std::string("the ") + what + " file " + path;
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // Only a missing file leads to a new secret. A symbolic link (O_NOFOLLOW) or a file that cannot
  // be opened is an error, even with renew.
  if (!fd.valid() && errno != ENOENT) {
    *error = file + ": " + std::strerror(errno);
    return false;
  }
  // A renewal skips the checks below, so it also replaces a file they would refuse.
  if (!fd.valid() || renew) {
    fd.reset();
    *made = true;
    return MakeToken(path, what, token, error);
  }
  struct stat st;
  // Room for the newline and one byte more, so that a longer file shows as too long instead of
  // passing cut off.
  char buf[kTokenLength + 2];
  ssize_t n = -1;
  if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd.get(), buf, sizeof buf);
  fd.reset();
  if (n < 0) {
    *error = file + " is no readable file";
    return false;
  }
  // Any bit for group or others refuses the file: 0640 & 077 leaves 040, 0600 leaves 0.
  if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    *error = file + " can be read by others than you; make a new token with --new-token";
    return false;
  }
  std::string_view text(buf, static_cast<size_t>(n));
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (!IsToken(text)) {
    *error = file + " holds no " + what + "; make a new token with --new-token";
    return false;
  }
  *token = std::string(text);
  return true;
}

// "/a/web.token" gives "/a/" and the name, a bare "web.token" gives "./" and the name.
std::string BesideToken(const std::string& token_file, const std::string& name) {
  const size_t slash = token_file.rfind('/');
  return (slash == std::string::npos ? std::string(".") : token_file.substr(0, slash)) + "/" + name;
}

bool MoveFromConsoleDir(const std::string& console_dir, const std::string& token_file,
                        std::string* error) {
  struct stat st;
  const std::string old_token = console_dir + "/web.token";
  if (::lstat(old_token.c_str(), &st) != 0 || ::lstat(token_file.c_str(), &st) == 0) return true;
  // The browsers first: a token that moved alone would leave them behind.
  const std::string moves[2][2] = {
      {console_dir + "/web.browsers", BesideToken(token_file, "web.browsers")},
      {old_token, token_file}};
  for (const auto& m : moves) {
    // Lets a move that failed halfway be tried again: what has gone already is passed over, and
    // nothing at the new place is overwritten.
    if (::lstat(m[0].c_str(), &st) != 0 || ::lstat(m[1].c_str(), &st) == 0) continue;
    if (::rename(m[0].c_str(), m[1].c_str()) != 0) {
      *error = "the web console's file " + m[0] + " cannot be moved to " + m[1] + ": " +
               std::strerror(errno) + " (move it by hand, or name it in RADU.INI [web] token_file)";
      return false;
    }
  }
  return true;
}

// The time CRYPTO_memcmp takes does not tell where the texts differ; only a different length
// returns early.
bool SameSecret(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace web
