// The web console's pages: each page's WebSocket is a session, one that
// shows the node list or one attached to a node's door. Sessions are held
// here by their WebSocket and door connections by their libwebsockets
// handles, so a callback for a connection whose session is gone finds
// nothing instead of freed memory. An attached session owns its console
// client (door/attach), its door connection and what waits for either side;
// a page that takes the screen more slowly than the door draws it stops the
// reading from the door (flow control), so what waits stays bounded.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

struct lws;

namespace web {

class PageSessions {
 public:
  // Opens node `node`'s door connection that says `hello`; null with *error.
  using Open = std::function<lws*(int node, const std::string& hello, std::string* error)>;
  using Drop = std::function<void(lws*)>;
  // The list page's "mark read" up to a message's end; false with *error.
  using MarkRead = std::function<bool(std::string_view upto, std::string* error)>;

  static constexpr int kConsoleCols = 80;
  static constexpr int kConsoleRows = 27;

  PageSessions(Open open, Drop drop, MarkRead mark_read = {});
  ~PageSessions();
  PageSessions(const PageSessions&) = delete;
  PageSessions& operator=(const PageSessions&) = delete;

  // A page's WebSocket was established: node 0 shows the list (`list` and
  // `messages`, the JSON of now, and every change after), node N attaches
  // to its door for the paired browser `browser`, to type or to `watch`.
  void Opened(lws* page, int node, const std::string& list, const std::string& messages = {},
              const std::string& browser = {}, bool watch = false);
  // Its WebSocket closed: the door goes on without this console.
  void Closed(lws* page);
  // The page can take a message; -1 closes its WebSocket.
  int Writable(lws* page);
  // A message or a part of one from the page.
  void Received(lws* page, std::string_view data, bool binary, bool final);
  // The node list changed: every list page gets the new one.
  void List(const std::string& json);
  // The unread messages changed: every list page gets them.
  void Messages(const std::string& json);

  bool Holds(lws* door) const { return page_of_door_.count(door) != 0; }
  void DoorReceived(lws* door, std::string_view bytes);
  // The door's socket can take bytes; -1 closes it.
  int DoorWritable(lws* door);
  void DoorClosed(lws* door);

 private:
  struct Session;
  Session* Find(lws* page) const;
  void Send(Session& s, bool binary, std::string data, char kind = 0);
  // To every list page, in the place of what of `kind` it has not taken.
  void ToLists(char kind, const std::string& json);
  void End(Session& s, const std::string& why);
  void Unlink(Session& s);
  void ToDoor(Session& s, std::string bytes);

  Open open_;
  Drop drop_;
  MarkRead mark_read_;
  std::map<lws*, std::unique_ptr<Session>> by_page_;
  std::map<lws*, lws*> page_of_door_;
};

}  // namespace web
