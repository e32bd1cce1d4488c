/*
 * Turns the console settings into user and group ids, and compares a socket peer with them.
 * ResolveConsoleAccess builds the ConsoleAccess that MayAttach consults; ReadPeerCredentials fills
 * the other half of that comparison. Names are resolved once into ids, so an account added later
 * counts only after another resolve. Nothing here keeps state between calls.
 */
#include "door/attach/console_access.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include "platform/decimal.h"

namespace kit {
namespace {

// A user or group given by its number.
template <typename Id>
bool NumericId(const std::string& text, Id* id) {
  return platform::ParseDecimal(text, Id{0}, std::numeric_limits<Id>::max(), id);
}

// A number is taken as it stands, without asking whether such an account exists: "1000" gives uid
// 1000. A failed lookup and an unknown name both return false and leave *uid unset.
bool LookUpUser(const std::string& name, uid_t* uid) {
  if (NumericId(name, uid)) return true;
  std::vector<char> buf(16384);
  passwd pw{}, *found = nullptr;
  if (::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr)
    return false;
  *uid = pw.pw_uid;
  return true;
}

bool LookUpGroup(const std::string& name, gid_t* gid) {
  if (NumericId(name, gid)) return true;
  // Larger than the user buffer because the group's whole member list has to fit in it too.
  std::vector<char> buf(65536);
  group gr{}, *found = nullptr;
  if (::getgrnam_r(name.c_str(), &gr, buf.data(), buf.size(), &found) != 0 || found == nullptr)
    return false;
  *gid = gr.gr_gid;
  return true;
}

}  // namespace

ConsoleAccess ResolveConsoleAccess(const KitSettings& settings, uid_t door_uid,
                                   std::vector<std::string>* warnings) {
  ConsoleAccess a;
  a.door_uid = door_uid;
  for (const std::string& name : settings.console_users) {
    uid_t uid;
    if (LookUpUser(name, &uid))
      a.users.push_back(uid);
    else
      warnings->push_back("RADU.INI: [console] allow_users names " + name +
                          ", who is no user here; left out.");
  }
  if (!settings.console_group.empty()) {
    gid_t gid;
    if (LookUpGroup(settings.console_group, &gid)) {
      a.has_group = true;
      a.group = gid;
    } else {
      warnings->push_back("RADU.INI: [console] allow_group names " + settings.console_group +
                          ", which is no group here; left out.");
    }
  }
  return a;
}

bool ReadPeerCredentials(int fd, PeerCredentials* peer) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
    return false;
  peer->pid = cred.pid;
  peer->uid = cred.uid;
  peer->gid = cred.gid;
  // Cleared first, so a reused record can't keep an earlier peer's groups when the query below
  // fails.
  peer->groups.clear();
  std::vector<gid_t> groups(64);
  for (;;) {
    len = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) == 0) {
      groups.resize(len / sizeof(gid_t));
      peer->groups = std::move(groups);
      break;
    }
    if (errno != ERANGE || groups.size() >= 65536) break;  // the primary group still counts
    // On ERANGE the kernel leaves the needed byte count in len. With 300 groups the first try of
    // 64 fails and the next has max(128, 300) = 300 entries.
    groups.resize(std::max<size_t>(groups.size() * 2, len / sizeof(gid_t)));
  }
  return true;
}

bool MayAttach(const ConsoleAccess& a, const PeerCredentials& peer) {
  if (peer.uid == 0 || peer.uid == a.door_uid) return true;
  if (std::find(a.users.begin(), a.users.end(), peer.uid) != a.users.end()) return true;
  // has_group must be tested first: without a configured group, a.group is still 0 and would match
  // members of group 0.
  if (a.has_group && (peer.gid == a.group || std::find(peer.groups.begin(), peer.groups.end(),
                                                       a.group) != peer.groups.end()))
    return true;
  return false;
}

std::string DescribeUser(uid_t uid) {
  std::vector<char> buf(16384);
  passwd pw{}, *found = nullptr;
  const std::string id = "uid " + std::to_string(uid);
  if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr)
    return std::string(pw.pw_name) + " (" + id + ")";
  return id;
}

}  // namespace kit
