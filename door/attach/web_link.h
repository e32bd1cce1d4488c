// The web console's link for the page alert, and the one-time codes that
// links carry. While `konverso --web` runs for a console directory it keeps
// web.url there, the owner's alone (mode 0600), and holds the file's
// exclusive lock until it ends:
//
//   http://127.0.0.1:8023/                  the address the sysop opens
//   <64 hex digits>                         this run's key for codes
//
// A door that pages reads the file and gives the alert a link with a code
// of its own, made with the key: every alert a fresh one. A file whose lock
// nobody holds was left by a web console that no longer runs. The file is
// written whole and locked before it takes its name, and written again
// when the console directory was removed and made anew while the web
// console runs.
//
// A code is "EXPIRES.NAME.NONCE.MAC": when it stops opening anything (Unix
// seconds), the name a browser paired with it gets (empty: the web console
// picks one), 128 random bits, and the HMAC-SHA256 of the rest with the key.
// The web console takes each nonce once, and keeps the nonces it took until
// they expire (door/web/spent_codes.h); the key is kept beside its token
// (door/web/web_token.h), so a code made before a restart of the web
// console opens it after the restart, and a new token ends every code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace kit {

// How long a link's code opens the web console.
inline constexpr int64_t kLinkCodeSeconds = 300;

std::string WebLinkPath(const std::string& console_dir);

// The address that opens `node`'s console (0: the list) in the web console
// that runs for `console_dir`, with a new code for a browser to be paired
// as `name` (empty: one the web console picks); empty when none runs
// there, or when the file is not this user's own and private.
std::string WebConsoleLink(const std::string& console_dir, int node, std::string_view name = {});

// The web console's side: writes `base_url` (ending in '/') and `key` to
// the file, locked, in the place of one whose web console ended; returns
// the open descriptor, which holds the lock until it is closed, or none
// with *error ("another web console runs for DIR" when its lock is held).
platform::UniqueFd PublishWebLink(const std::string& console_dir, const std::string& base_url,
                                  const std::string& key, std::string* error);

// Whether the link file in `console_dir` is still the one `fd` holds: not
// once the file or its directory was removed (and perhaps made anew).
bool WebLinkInPlace(const std::string& console_dir, int fd);

// A browser's name as the web console keeps it: 1 to 32 of A-Z a-z 0-9 _ -.
bool IsBrowserName(std::string_view name);

// A new code, valid for kLinkCodeSeconds after `now`; `name` empty or a
// browser's name.
std::string MakeLinkCode(std::string_view key, int64_t now, std::string_view name);

struct LinkCode {
  int64_t expires = 0;
  std::string name;
  std::string nonce;
};
// Whether `code` was made with `key` (and is well formed); its parts in
// *out. Whether it is still valid is the caller's to decide.
bool ReadLinkCode(std::string_view key, std::string_view code, LinkCode* out);

// Random bytes as hex digits; empty when the system gives none.
std::string RandomHex(size_t bytes);

}  // namespace kit
