// konverso --check of the web console's TLS files (RADU.INI [web] cert and
// key): both or neither, readable by the user who runs the web console,
// PEM, one pair, and valid now. The key's passphrase is never asked for: a
// key that needs one cannot serve a service either.
#pragma once

#include <string>
#include <vector>

#include "door/core/home_check.h"

namespace door {

// The findings for `cert` and `key` (POSIX paths, empty when not set),
// read as the effective user, named `user` in the fixes. None when neither
// is set.
std::vector<HomeFinding> CheckWebTls(const std::string& cert, const std::string& key,
                                     const std::string& user);

}  // namespace door
