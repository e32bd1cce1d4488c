#include "door/web/door_link.h"

#include <libwebsockets.h>
#include <sys/socket.h>

#include "door/attach/console_connect.h"
#include "door/attach/console_dir.h"
#include "platform/unique_fd.h"

namespace web {

lws* OpenDoor(lws_vhost* vhost, const std::string& console_dir, uid_t doors_user, int node,
              const std::string& hello, std::string* error) {
  platform::UniqueFd fd =
      kit::ConnectConsoleSocket(kit::ConsoleSocketPath(console_dir, node), doors_user, error);
  if (!fd.valid()) return nullptr;
  // A fresh socket takes one short line at once; a door that refuses may
  // already have closed, and its refusal is read later.
  (void)!::send(fd.get(), hello.data(), hello.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  // libwebsockets owns the socket from here, and closes it when it cannot
  // adopt it.
  lws_sock_file_fd_type desc;
  desc.sockfd = fd.release();
  lws* wsi = lws_adopt_descriptor_vhost(vhost, LWS_ADOPT_SOCKET, desc, kDoorProtocol, nullptr);
  if (wsi == nullptr) *error = "cannot be watched";
  return wsi;
}

void DropDoor(lws* door) {
  lws_set_timeout(door, PENDING_TIMEOUT_KILLED_BY_PARENT, LWS_TO_KILL_ASYNC);
}

}  // namespace web
