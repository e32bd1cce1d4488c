// Who may attach to a door's console: the door's own user, root, and the
// users and the group RADU.INI names ([console] allow_users, allow_group).
// Every connection is judged by the peer's credentials as the kernel gives
// them (SO_PEERCRED, SO_PEERGROUPS), never by anything the peer says.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "door/bbs/kit_settings.h"

namespace kit {

struct ConsoleAccess {
  uid_t door_uid = 0;
  std::vector<uid_t> users;
  bool has_group = false;
  gid_t group = 0;

  // Others than the door's user and root may attach: the socket must let
  // them reach it, the peer check keeps out the rest.
  bool OpenToUsers() const { return !users.empty(); }
};

// The settings' names (or numbers) as ids; a name the system does not know
// adds one line to *warnings and is left out.
ConsoleAccess ResolveConsoleAccess(const KitSettings& settings, uid_t door_uid,
                                   std::vector<std::string>* warnings);

struct PeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;  // the supplementary groups at connect time
};

// False when the socket has no peer credentials (not a Unix socket).
bool ReadPeerCredentials(int fd, PeerCredentials* peer);

bool MayAttach(const ConsoleAccess& access, const PeerCredentials& peer);

// "name (uid N)", or "uid N" for a uid without a name.
std::string DescribeUser(uid_t uid);

}  // namespace kit
