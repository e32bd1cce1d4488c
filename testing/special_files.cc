/*
 * Makes file system nodes that are not regular files and checks later that they are still what was
 * made. MakeNode creates a node by its kind; NodeIntact compares the type the path has now, and
 * for devices the number too. AllNodeKinds and NodeKindName let tests loop over the kinds and
 * label their cases.
 */
#include "testing/special_files.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "platform/unique_fd.h"

namespace testing_support {
namespace {

// The numbers Linux gives /dev/null and /dev/zero.
const dev_t kNull = makedev(1, 3);
const dev_t kZero = makedev(1, 5);

bool MakeSocket(const std::string& path) {
  sockaddr_un addr{};
  // The copy below includes the final NUL, so a path as long as the array is already too long: of
  // Linux's 108 bytes, 107 are left for characters.
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  // Closed at once: the name stays, with no one listening.
  const platform::UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return fd.valid() && bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

}  // namespace

const std::vector<NodeKind>& AllNodeKinds() {
  static const std::vector<NodeKind> kinds = {NodeKind::kFifo, NodeKind::kZeroDevice,
                                              NodeKind::kLinkToDevice, NodeKind::kSocket,
                                              NodeKind::kDirectory};
  return kinds;
}

const char* NodeKindName(NodeKind kind) {
  switch (kind) {
    case NodeKind::kFifo:
      return "FIFO";
    case NodeKind::kZeroDevice:
      return "zero device";
    case NodeKind::kLinkToDevice:
      return "link to a null device";
    case NodeKind::kSocket:
      return "socket";
    case NodeKind::kDirectory:
      return "directory";
  }
  return "?";
}

bool MakeNode(const std::string& path, NodeKind kind) {
  switch (kind) {
    case NodeKind::kFifo:
      return mkfifo(path.c_str(), 0666) == 0;
    case NodeKind::kZeroDevice:
      return mknod(path.c_str(), S_IFCHR | 0666, kZero) == 0;
    case NodeKind::kLinkToDevice: {
      // The device sits next to the link: for /t/a it is /t/a.null.
      const std::string device = path + ".null";
      return mknod(device.c_str(), S_IFCHR | 0666, kNull) == 0 &&
             symlink(device.c_str(), path.c_str()) == 0;
    }
    case NodeKind::kSocket:
      return MakeSocket(path);
    case NodeKind::kDirectory:
      return mkdir(path.c_str(), 0777) == 0;
  }
  return false;
}

bool NodeIntact(const std::string& path, NodeKind kind) {
  struct stat st;
  // stat follows links, so for kLinkToDevice `st` describes the device, and a link whose device is
  // gone fails here.
  if (stat(path.c_str(), &st) != 0) return false;
  switch (kind) {
    case NodeKind::kFifo:
      return S_ISFIFO(st.st_mode);
    case NodeKind::kZeroDevice:
      // The type alone would let another character device pass, so the number must match too.
      return S_ISCHR(st.st_mode) && st.st_rdev == kZero;
    case NodeKind::kLinkToDevice: {
      struct stat link;
      // lstat looks at the link itself; without it, a null device put in the link's place would
      // pass.
      return lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && S_ISCHR(st.st_mode) &&
             st.st_rdev == kNull;
    }
    case NodeKind::kSocket:
      return S_ISSOCK(st.st_mode);
    case NodeKind::kDirectory:
      return S_ISDIR(st.st_mode);
  }
  return false;
}

}  // namespace testing_support
