// The web console's files of secrets (the paired browsers' hashes, the
// spent codes): regular files of this user's that nobody else may read or
// write. A symbolic link is not followed.
#pragma once

#include <cstddef>
#include <string>

namespace web {

enum class SecretRead {
  kRead,     // *bytes holds the file (at most `cap` bytes of it)
  kMissing,  // there is none yet
  kFailed,   // *error says why
  kNotOurs,  // no regular file of this user's alone: the caller says what to do
};
SecretRead ReadSecretFile(const std::string& path, size_t cap, std::string* bytes,
                          std::string* error);

}  // namespace web
