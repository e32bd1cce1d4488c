/*
 * Speaks enough HTTP and WebSocket over a loopback TCP socket to act as a browser does. Open has
 * to succeed before Send or Next; Open and Next share the buffer in_, so frames that arrive in the
 * same read as the handshake's reply wait there for Next. Next takes one frame off the front per
 * call and reads the socket only while that frame is incomplete.
 */
#include "door/web/ws_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace web {

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // May take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer into an
    // error return instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool ReadSome(int fd, std::string* into, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[65536];
  const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
  if (n <= 0) return false;
  into->append(buf, static_cast<size_t>(n));
  return true;
}

bool WsClient::Open(int port, const std::string& path, const std::string& credential) {
  fd_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
  const int one = 1;
  ::setsockopt(fd_.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: " + host +
      "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: konverso, "
      "konverso-auth." +
      credential + "\r\nOrigin: http://" + host + "\r\n\r\n";
  if (!SendAll(fd_.get(), request)) return false;
  // The timeout holds for each read, not for the whole reply.
  while (in_.find("\r\n\r\n") == std::string::npos)
    if (!ReadSome(fd_.get(), &in_)) return false;
  if (!in_.starts_with("HTTP/1.1 101")) return false;
  in_.erase(0, in_.find("\r\n\r\n") + 4);
  return true;
}
bool WsClient::Send(bool binary, std::string_view payload) {
  std::string f;
  // 0x80 marks a final frame, so each message is one frame: opcode 2 binary, 1 text.
  f += static_cast<char>(0x80 | (binary ? 2 : 1));
  if (payload.size() < 126) {
    f += static_cast<char>(0x80 | payload.size());
  } else {  // up to 64 KiB
    // 126 announces a 16-bit length, high byte first: 300 goes as 0x01 0x2C.
    f += static_cast<char>(0x80 | 126);
    f += static_cast<char>(payload.size() >> 8);
    f += static_cast<char>(payload.size() & 0xFF);
  }
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  f.append(mask, 4);
  for (size_t i = 0; i < payload.size(); ++i) f += static_cast<char>(payload[i] ^ mask[i % 4]);
  return SendAll(fd_.get(), f);
}
bool WsClient::Next(std::string* payload) {
  for (;;) {
    if (in_.size() >= 2) {
      size_t len = static_cast<uint8_t>(in_[1]) & 0x7F, head = 2;
      if (len == 126 && in_.size() >= 4) {
        len = (static_cast<uint8_t>(in_[2]) << 8) | static_cast<uint8_t>(in_[3]);
        head = 4;
      } else if (len == 127 && in_.size() >= 10) {
        len = 0;
        for (int i = 2; i < 10; ++i) len = (len << 8) | static_cast<uint8_t>(in_[i]);
        head = 10;
      } else if (len >= 126) {
        // The length bytes are not all here yet; 0 forces another read.
        head = 0;
      }
      if (head > 0 && in_.size() >= head + len) {
        *payload = in_.substr(head, len);
        in_.erase(0, head + len);
        return true;
      }
    }
    // On a timeout a partial frame stays in in_, and a later call resumes it.
    if (!ReadSome(fd_.get(), &in_)) return false;
  }
}

}  // namespace web
