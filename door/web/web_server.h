// The web console's server: HTTP and WebSocket (libwebsockets) on one port,
// serving one page and its fixed assets, and, to paired browsers only,
// bridging each page's WebSocket to the console sockets of the doors. It
// only dispatches: the HTTP gate (http_gate.h) lets in and serves, the page
// sessions (page_sessions.h) bridge the pages, the node list (node_list.h)
// watches the doors.
//
// What crosses the WebSocket (subprotocol "konverso"; who may open one and
// ws/pair, where a browser pairs, are in http_gate.h):
//   ws/list          the server sends {"nodes":[...]} at every change, one
//                    entry for each node with a socket in the console
//                    directory: node, state (paging | chat | other), since,
//                    attached, caller, reason, problem (why it gave no
//                    status), and "stale" with the reason while the
//                    console directory cannot be read (the nodes are then
//                    the last known). Nothing goes the other way.
//   ws/node/N        attaches to node N as the sysop's console, 80x27 in
//                    UTF-8. Server to page: binary messages are bytes for
//                    the terminal; text messages are {"tone":[HZ,MS]} and
//                    {"end":"why"}, after which the server closes. Page to
//                    server: binary messages are key bytes; the text
//                    message "detach" detaches.
// Every message is bounded; a page that takes the screen more slowly than
// the door draws it stops the reading from the door, which then treats it
// as a slow console (it drops what the page cannot take and repaints).
#pragma once

#include <csignal>
#include <memory>
#include <string>

#include "platform/clock.h"

namespace web {

struct ServerConfig {
  std::string address = "127.0.0.1";  // numeric, IPv4 or IPv6
  int port = 0;                       // 0: any free one
  std::string console_dir;
  std::string token;          // keys the paired browsers' hashes
  std::string browsers_file;  // the paired browsers (paired_browsers.h)
  std::string link_key;       // this run's key for the links' codes
  std::string cert, key;      // both or neither
  std::string public_url;     // [web] url, with its trailing '/'; may be empty
  std::string asset_dir;      // the page and xterm.js
  std::string texts_file;     // the board's language file ([texts] file); empty: built in
  std::string system_log;
  int node = 0;                      // for the system log's lines
  platform::Clock* clock = nullptr;  // null: the system's
};

class Server {
 public:
  Server();
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Loads the assets and listens; false with *error.
  bool Start(const ServerConfig& config, std::string* error);
  int port() const;
  // Serves until *stop is set (by a signal handler that also calls Wake).
  void Run(const volatile std::sig_atomic_t* stop);
  void Wake();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
