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
//                    the last known); typist (who types, empty for
//                    nobody) and watchers (how many watch). Beside it, at
//                    the start and at every change, the unread messages
//                    callers left: {"messages":[...],"more":N,"upto":U}
//                    (caller_messages.h). Page to server: the text message
//                    "read U" marks them read up to U; a mark that cannot
//                    be moved is answered {"unmarked":"why"}.
//   ws/node/N        attaches to node N as the sysop's console, the typist,
//   ws/watch/N       or as a watcher, 80x27 in UTF-8. Server to page:
//                    binary messages are bytes for the terminal; text
//                    messages are {"pictures":[...]} first (the picture
//                    keys' names), {"chat":{...}} (the chat as lines,
//                    page_sessions.h), {"tone":[HZ,MS]}, {"role":"typist"}
//                    or {"role":"watcher"} (at the start and at every
//                    change: a console that attaches or takes the keyboard
//                    makes the typist a watcher) and {"end":"why"}, after
//                    which the server closes. Page to server: binary
//                    messages are key bytes (a watcher's go nowhere); the
//                    text messages "detach" detaches and "take" takes the
//                    keyboard.
// Every message is bounded; a page that takes the screen more slowly than
// the door draws it stops the reading from the door, which then treats it
// as a slow console (it drops what the page cannot take and repaints).
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <string>

#include "platform/clock.h"

namespace web {

struct ServerConfig {
  std::string address = "127.0.0.1";  // numeric, IPv4 or IPv6
  int port = 0;                       // 0: any free one
  std::string console_dir;
  uid_t doors_user = ::getuid();       // whose doors wait there (kit::FindConsoleDir)
  std::string program_dir;             // with its trailing '/': PICTURES.CFG; may be empty
  std::string token;                   // keys the paired browsers' hashes
  std::string browsers_file;           // the paired browsers (paired_browsers.h)
  int64_t login_seconds = 30 * 86400;  // how long a browser stays paired unseen
  std::string link_key;                // the key for the links' codes (web_token.h)
  std::string spent_file;              // the codes used (spent_codes.h); empty: none
  std::string cert, key;               // both or neither
  std::string public_url;              // [web] url, with its trailing '/'; may be empty
  std::string asset_dir;               // the page and xterm.js
  std::string texts_file;              // the board's language file ([texts] file); empty: built in
  std::string system_log;
  std::string messages_file;         // what callers left ([paging] messages); may be missing
  int node = 0;                      // for the system log's lines
  platform::Clock* clock = nullptr;  // null: the system's
};

// The mark of the messages read, in the console directory.
std::string MessagesReadPath(const std::string& console_dir);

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
  // Runs `job` once a second in the serving loop (the web console keeps
  // its link file in the console directory with it).
  void EverySecond(std::function<void()> job);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace web
