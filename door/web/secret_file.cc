/*
 * Reads a whole small file into a string through one descriptor: the owner and mode are checked
 * with fstat after the open, so they belong to the very file whose bytes are read.
 */
#include "door/web/secret_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/read_file.h"
#include "platform/unique_fd.h"

namespace web {

SecretRead ReadSecretFile(const std::string& path, size_t cap, std::string* bytes,
                          std::string* error) {
  bytes->clear();
  const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // A symbolic link as the last part of path ends here with ELOOP, hence as kFailed.
  if (!fd.valid()) {
    if (errno == ENOENT) return SecretRead::kMissing;
    *error = path + ": " + platform::ErrorText(errno);
    return SecretRead::kFailed;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 077) != 0)
    return SecretRead::kNotOurs;
  char buf[8192];
  while (bytes->size() < cap) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = path + ": " + platform::ErrorText(errno);
      return SecretRead::kFailed;
    }
    if (n == 0) break;
    bytes->append(buf, static_cast<size_t>(n));
  }
  // The last read can overshoot: with a cap of 10000, two full reads give 16384 bytes.
  if (bytes->size() > cap) bytes->resize(cap);
  return SecretRead::kRead;
}

}  // namespace web
