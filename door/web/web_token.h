// The web console's secret: a random token kept in a file of the owner's
// alone (mode 0600), made at the first start and made anew on request. It
// never leaves the machine: it keys the hashes of the paired browsers'
// credentials (paired_browsers.h), so a new token ends every pairing.
#pragma once

#include <string>
#include <string_view>

namespace web {

inline constexpr size_t kTokenLength = 64;  // hex digits: 256 random bits

// Reads the token at `path`, or makes and stores one when there is none or
// `renew` is set; *made tells which. False with *error when the file cannot
// be used: unreadable, not a regular file, open to others, or not a token.
bool LoadToken(const std::string& path, bool renew, std::string* token, bool* made,
               std::string* error);

// Compares secrets in a time that tells nothing about where they differ.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace web
