// Whether the commands of a settings file may run. RADU.INI names commands
// that the door runs as its own user (the page alert, for one): a file that
// another user can rewrite, or that lies in a directory another user can
// change, would let that user run anything as the door's user. As sshd does
// with the keys of a home that others can write, such a file's commands are
// refused, with the file and the fix named.
//
// Trusted are the file and every directory above it (of the path as given
// and, where it holds a symbolic link, of the file it leads to) when none can
// be written by every user, except a sticky directory such as /tmp, where
// only an entry's owner can replace it, and each belongs to root or to the
// program's own user. A group's write access is the sysop's choice and
// stays allowed.
#pragma once

#include <string>

namespace kit {

// True when the commands of the settings file at `path` (a POSIX path) may
// run, or when there is no such file; false with *why, a sentence that
// names what is wrong and the command that mends it.
bool SettingsMayRunCommands(const std::string& path, std::string* why);

}  // namespace kit
