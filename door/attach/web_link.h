// The web console's link for the page alert. While `konverso --web` runs for
// a console directory it keeps web.url there: one line, the address that
// opens the web console with its token (so the file is the owner's alone,
// mode 0600), and holds the file's exclusive lock until it ends. A door that
// pages reads the line and gives the alert the link to its node; a file
// whose lock nobody holds was left by a web console that no longer runs.
#pragma once

#include <string>

#include "platform/unique_fd.h"

namespace kit {

std::string WebLinkPath(const std::string& console_dir);

// The address that opens `node`'s console in the web console that runs for
// `console_dir`; empty when none runs there, or when the file is not this
// user's own and private.
std::string WebConsoleLink(const std::string& console_dir, int node);

// The web console's side: writes `url` (which carries the token and ends in
// "?token=...") to the file and locks it; returns the open descriptor, kept
// until the program ends, or none with *error.
platform::UniqueFd PublishWebLink(const std::string& console_dir, const std::string& url,
                                  std::string* error);

}  // namespace kit
