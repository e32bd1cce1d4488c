// The web console's connections to the doors' console sockets: made with
// the one connect of door/attach (which checks the socket's other end) and
// handed to libwebsockets, whose loop then serves them beside the pages.
#pragma once

#include <sys/types.h>

#include <string>

struct lws;
struct lws_vhost;

namespace web {

// The libwebsockets protocol the door connections are served by.
inline constexpr const char* kDoorProtocol = "konverso-door";

// Opens node `node`'s socket in `console_dir`, a door of `doors_user` or
// root's, and sends `hello` (the client engine's); the connection is
// libwebsockets' from then on. Null with *error when there is no door to
// talk to.
lws* OpenDoor(lws_vhost* vhost, const std::string& console_dir, uid_t doors_user, int node,
              const std::string& hello, std::string* error);

// Closes a door connection soon, from within the loop: its close callback
// comes later and must find nobody who still holds it.
void DropDoor(lws* door);

}  // namespace web
