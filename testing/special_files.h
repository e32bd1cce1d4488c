// Names that are no regular files, made inside a test's own directory: a
// FIFO, character devices made with mknod (never the machine's /dev), a
// socket, a directory, and a symbolic link to such a device.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

enum class NodeKind {
  kFifo,
  kZeroDevice,    // reads never end, like /dev/zero
  kLinkToDevice,  // a symbolic link to a device like /dev/null, made beside it
  kSocket,
  kDirectory,
};

// Every kind, for tables of cases.
const std::vector<NodeKind>& AllNodeKinds();
const char* NodeKindName(NodeKind kind);

// Makes `path` a node of that kind. False when this process may not (mknod
// needs root); the caller then skips.
bool MakeNode(const std::string& path, NodeKind kind);
// The kind the path names now (following a link) is still what MakeNode
// made: a device is still a device, a FIFO a FIFO.
bool NodeIntact(const std::string& path, NodeKind kind);

}  // namespace testing_support
