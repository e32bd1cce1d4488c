// Whether a console socket is a door's: the console client's side of the
// check that the door makes of each console. A console gives the sysop's
// keys to whatever holds the socket and puts what comes back on the sysop's
// terminal, so the socket must be held by the doors' user (the owner of the
// program directory), root, or the sysop's own user, and lie in a directory
// that no other user can have put it in or can replace:
//
// - the console directory belongs to one of those users and no one else
//   may write in it;
// - every directory above it either cannot be written by every user, or is
//   sticky (as /tmp is) while the entry below it belongs to one of those
//   users; and none belongs to another user, who could rename it away.
//
// A directory made in /tmp by another user, with a socket of theirs, fails
// both the holder's and the directory's check.
#pragma once

#include <sys/types.h>

#include <string>

namespace kit {

// Checks the connected Unix socket `fd` reached at `path` for doors of
// `door_uid`. False with *error (which says why and that nothing was sent),
// before a byte is sent or shown. *holder_pid, when given, gets the pid of
// the other end.
bool TrustConsoleSocket(int fd, const std::string& path, uid_t door_uid, std::string* error,
                        pid_t* holder_pid = nullptr);

}  // namespace kit
