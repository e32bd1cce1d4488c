// For tests and benchmarks: a WebSocket client as a browser speaks to the
// web console (masked frames up, plain frames down), on plain sockets.
#pragma once

#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace web {

// Sends all of `bytes`; false when the socket fails.
bool SendAll(int fd, std::string_view bytes);
// Appends what arrives within `timeout_ms`; false on timeout or end.
bool ReadSome(int fd, std::string* into, int timeout_ms = 2000);

class WsClient {
 public:
  WsClient() = default;

  // The handshake on 127.0.0.1:`port` with the page's own Origin and a
  // paired browser's credential; false unless the server switched
  // protocols.
  bool Open(int port, const std::string& path, const std::string& credential);
  // One message of less than 64 KiB.
  bool Send(bool binary, std::string_view payload);
  // The next whole message's payload; false on timeout or end.
  bool Next(std::string* payload);
  int fd() const { return fd_.get(); }
  std::string& buffered() { return in_; }

 private:
  platform::UniqueFd fd_;
  std::string in_;
};

}  // namespace web
