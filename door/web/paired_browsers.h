// The browsers paired with the web console, kept in web.browsers beside the
// token file, the owner's alone (mode 0600), replaced whole at each change
// under the lock of web.browsers.lock (the web console pairs while
// `konverso --web --forget` may run beside it):
//
//   # konverso web console: paired browsers (HASH PAIRED SEEN NAME)
//   <64 hex digits> <Unix seconds> <Unix seconds> <name>
//
// (A line of an older web console has no SEEN: it counts from PAIRED.)
// A browser keeps its credential in the page's own storage; the file holds
// only the HMAC-SHA256 of it keyed with the token, so the file opens
// nothing and a new token (--new-token) ends every pairing. A pairing
// lasts RADU.INI [web] login_days after the browser was last seen; SEEN is
// written again when it is an hour old, not at every connection.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace web {

struct PairedBrowser {
  std::string hash;
  int64_t paired = 0;  // Unix seconds
  int64_t seen = 0;    // the last connection, to the hour
  std::string name;
};

// How often a browser's SEEN is written again.
inline constexpr int64_t kSeenStep = 3600;

// web.browsers in the directory of `token_file`.
std::string BrowsersPath(const std::string& token_file);

// The browsers of the file at `path` (none when there is no file); false
// with *error when it cannot be read, is not the user's own and private,
// or holds a line that is no browser.
bool ListBrowsers(const std::string& path, std::vector<PairedBrowser>* out, std::string* error);

// Pairs a new browser as `wanted` (which replaces a browser of that name),
// or as the first free "browser-N" when it is empty; its name and the
// credential it keeps in *name and *credential.
bool PairBrowser(const std::string& path, const std::string& token, std::string_view wanted,
                 int64_t now, std::string* name, std::string* credential, std::string* error);

// The name of the browser that holds `credential`, read from the file at
// each call (so that a forgotten one is out at once), however long it was
// not seen; empty when none.
std::string BrowserOf(const std::string& path, const std::string& token,
                      std::string_view credential);

// What a visit with `credential` at `now` finds: the browser paired, its
// pairing expired (not seen for `login_seconds`), or none. A paired one is
// marked seen; an expired one stays in the file until it is paired again
// or forgotten, so that --list-browsers shows it.
struct Visit {
  enum State { kNone, kPaired, kExpired } state = kNone;
  std::string name;
  int64_t seen = 0;
};
Visit SeeBrowser(const std::string& path, const std::string& token, std::string_view credential,
                 int64_t now, int64_t login_seconds);

// Marks the browser `name` seen at `now`, when its mark is an hour old (a
// page of it stays open); a name no longer paired is left alone.
bool MarkSeen(const std::string& path, std::string_view name, int64_t now, std::string* error);

// Forgets the browser `name`; false with *error when none has that name.
bool ForgetBrowser(const std::string& path, std::string_view name, std::string* error);
// Forgets them all.
bool ForgetAllBrowsers(const std::string& path, std::string* error);

}  // namespace web
