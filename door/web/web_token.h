// The web console's secrets: random keys kept in files of the owner's
// alone (mode 0600), made at the first start and made anew on request
// (--new-token), in the program directory or where RADU.INI [web]
// token_file says, never in the console directory (a door makes that anew
// when it is gone, a sysop cleans it) nor anywhere a reboot empties. They
// never leave the machine. The token (web.token) keys the hashes of the
// paired browsers' credentials (paired_browsers.h), so a new token ends
// every pairing; the link key (web.key beside it) makes and checks the
// links' one-time codes (door/attach/web_link.h), so a link printed before
// a restart of the web console opens it after the restart, and a new key
// ends every link.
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
// The same for another secret, named `what` in the messages.
bool LoadSecret(const std::string& path, const char* what, bool renew, std::string* secret,
                bool* made, std::string* error);

// The file `name` beside the token file.
std::string BesideToken(const std::string& token_file, const std::string& name);

// The web console's files that older versions kept in the console
// directory (web.token, web.browsers) go to `token_file`'s directory, when
// they are there and nothing of the same name is in the new place; false
// with *error when one cannot be moved (tried again at the next start).
bool MoveFromConsoleDir(const std::string& console_dir, const std::string& token_file,
                        std::string* error);

// Compares secrets in a time that tells nothing about where they differ.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace web
