#include "door/web/page_sessions.h"

#include <libwebsockets.h>
#include <sys/socket.h>

#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "door/attach/console_client.h"
#include "door/bbs/picture_list.h"
#include "platform/cp437.h"

namespace web {
namespace {

// Bytes for one page that wait to be sent: above the high mark the door is
// no longer read until the page has taken all but the low mark.
constexpr size_t kHighMark = 256 * 1024;
// The wide gap below the high mark keeps the door from being stopped and started again for every
// message.
constexpr size_t kLowMark = 64 * 1024;
// Keys and commands that wait for a door that does not read them.
constexpr size_t kMaxToDoor = 64 * 1024;
// Bounds what a page can make the session hold in `control`. After "read " 59 bytes are left for
// the argument.
constexpr size_t kMaxControl = 64;

struct Message {
  bool binary;
  std::string data;
  char kind;  // 'l' a node list, 'm' the messages: only the newest matters
};

// CP437 from the door as the page shows it: UTF-8, no control bytes.
std::string Shown(std::string_view cp437) {
  return kit::ShownText(cp437, platform::Charset::kUtf8);
}

// Bytes that are not UTF-8 come out as the replacement character; the default handler would throw
// on them.
std::string Json(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A page that watches asks with kSpy, unlike the node list's status watches, which use kWatch.
kit::ConsoleHello PageHello(const std::string& browser, bool watch) {
  kit::ConsoleHello hello;
  hello.request = watch ? kit::ConsoleHello::Request::kSpy : kit::ConsoleHello::Request::kAttach;
  hello.charset = platform::Charset::kUtf8;
  hello.cols = PageSessions::kConsoleCols;
  hello.rows = PageSessions::kConsoleRows;
  hello.browser = browser;
  return hello;
}

// Plain text for the page: each control character (C0, DEL, C1) and each
// character that turns the direction of what follows is a blank.
std::string PageText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c == 0xC2 && i + 1 < utf8.size() &&
               static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
      out += ' ';  // U+0080..U+009F
      // The second byte belongs to the same character, so the two bytes give one blank.
      ++i;
    } else if (c == 0xE2 && i + 2 < utf8.size()) {
      const auto b1 = static_cast<unsigned char>(utf8[i + 1]);
      const auto b2 = static_cast<unsigned char>(utf8[i + 2]);
      // U+200E..U+200F, U+202A..U+202E, U+2066..U+2069
      const bool turn = (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) ||
                        (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9);
      if (turn) {
        out += ' ';
        // With the loop's own step this passes all three bytes: E2 80 AE becomes one blank.
        i += 2;
      } else {
        // Only the lead byte is copied here; the loop copies the following two on its next turns.
        // A sequence cut off at the end passes through as well, and Json replaces it.
        out += utf8[i];
      }
    } else {
      out += utf8[i];
    }
  }
  return out;
}

}  // namespace

std::string ChatMessage(const kit::ChatEvent& event) {
  using Kind = kit::ChatEvent::Kind;
  // The enumerators' values are the letters themselves, so the cast gives "K" or "C" as the page
  // reads them.
  nlohmann::json chat = {{"kind", std::string(1, static_cast<char>(event.kind))},
                         {"who", std::string(1, static_cast<char>(event.speaker))},
                         {"text", PageText(event.text)}};
  if (event.kind == Kind::kBackspace || event.kind == Kind::kReplace) chat["cells"] = event.cells;
  return Json({{"chat", chat}});
}

std::string PicturesMessage(const std::string& program_dir) {
  kit::PictureList list;
  try {
    // The name is appended as it is, so program_dir must end with its separator. An empty result
    // means there is no message to send.
    if (!kit::ReadPictureList(program_dir + "PICTURES.CFG", &list)) return {};
  } catch (const std::exception&) {
    return {};  // the buttons then go without names; the door says why
  }
  nlohmann::json pictures = nlohmann::json::array();
  for (int n = 1; n <= kit::kPictureKeys; ++n) {
    const std::string name = PageText(platform::Cp437ToUtf8(list[n]));
    // A blank entry gives no button but keeps its number: LOGO.ANS, two blank lines and a further
    // name give n 1 and n 4.
    if (name.find_first_not_of(' ') != std::string::npos)
      pictures.push_back({{"n", n}, {"name", name}});
  }
  return Json({{"pictures", pictures}});
}

struct PageSessions::Session {
  Session(const std::string& browser, bool watch)
      : client(PageHello(browser, watch), /*lines=*/true) {}
  lws* page = nullptr;
  int node = 0;  // 0: the node list
  // Null for the node list, after a failed open, and once Unlink or DoorClosed has run; test it
  // before use.
  lws* door = nullptr;
  kit::ConsoleClient client;
  std::string to_door;
  std::deque<Message> out;
  // The sum of the sizes in `out`. Whatever adds or removes a message must change it too, or the
  // door is paused and resumed at the wrong times.
  size_t out_bytes = 0;
  bool door_paused = false;
  // From then on the page's input is ignored as well.
  bool closing = false;  // close once `out` is sent
  std::string control;   // a text message from the page, in pieces
};

PageSessions::PageSessions(Open open, Drop drop, MarkRead mark_read, Greeting greeting)
    : open_(std::move(open)),
      drop_(std::move(drop)),
      mark_read_(std::move(mark_read)),
      greeting_(std::move(greeting)) {}

// The loop's end closes every connection, each with its callback.
PageSessions::~PageSessions() = default;

PageSessions::Session* PageSessions::Find(lws* page) const {
  const auto it = by_page_.find(page);
  return it == by_page_.end() ? nullptr : it->second.get();
}

void PageSessions::Opened(lws* page, int node, const std::string& list, const std::string& messages,
                          const std::string& browser, bool watch) {
  auto owned = std::make_unique<Session>(browser, watch);
  Session& s = *owned;
  s.page = page;
  s.node = node;
  // The map holds a pointer, so `s` stays valid while other pages come and go.
  by_page_[page] = std::move(owned);
  if (node == 0) {
    Send(s, false, list, 'l');
    if (!messages.empty()) Send(s, false, messages, 'm');
    return;
  }
  std::string error;
  s.door = open_(node, s.client.Hello(), &error);
  // The session stays, without a door, so that the page still gets the reason before it is closed.
  if (s.door == nullptr) {
    End(s, "node " + std::to_string(node) + ": " + error);
    return;
  }
  page_of_door_[s.door] = page;
  if (greeting_)
    if (std::string hello = greeting_(); !hello.empty()) Send(s, false, std::move(hello));
}

void PageSessions::Closed(lws* page) {
  const auto it = by_page_.find(page);
  if (it == by_page_.end()) return;
  Session& s = *it->second;
  // Unlink drops the door right below, so no writable callback would come for a queued detach: it
  // goes straight to the socket, behind the keys still waiting. This is one attempt, its result
  // ignored. MSG_DONTWAIT keeps the loop from blocking, and MSG_NOSIGNAL keeps a broken connection
  // from raising SIGPIPE.
  if (s.door != nullptr && !s.closing) {
    // The page went away: the door goes on without a console.
    const std::string detach = s.to_door + s.client.Detach();
    (void)!::send(lws_get_socket_fd(s.door), detach.data(), detach.size(),
                  MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  // Must come before the erase, which destroys the session `s` refers to.
  Unlink(s);
  by_page_.erase(it);
}

void PageSessions::Send(Session& s, bool binary, std::string data, char kind) {
  s.out_bytes += data.size();
  s.out.push_back({binary, std::move(data), kind});
  lws_callback_on_writable(s.page);
  // The message that crosses the mark is still queued: 250 KiB waiting and 10 more make 260, and
  // the door is paused with nothing lost.
  if (s.door != nullptr && !s.door_paused && s.out_bytes > kHighMark) {
    s.door_paused = true;
    lws_rx_flow_control(s.door, 0);
  }
}

void PageSessions::End(Session& s, const std::string& why) {
  // The first reason stands; a later one is not sent.
  if (s.closing) return;
  Send(s, false, Json({{"end", why}}));
  s.closing = true;
  Unlink(s);
}

void PageSessions::Unlink(Session& s) {
  if (s.door == nullptr) return;
  // The mapping goes first, so that a DoorClosed for this handle would find no session.
  page_of_door_.erase(s.door);
  drop_(s.door);
  s.door = nullptr;
}

void PageSessions::ToDoor(Session& s, std::string bytes) {
  if (s.door == nullptr || s.closing || bytes.empty()) return;
  // Exactly 64 KiB still fits. Beyond that the session ends, since leaving out some bytes would
  // tear the stream to the door.
  if (s.to_door.size() + bytes.size() > kMaxToDoor) {
    End(s, "the door does not take the keys");
    return;
  }
  s.to_door += bytes;
  lws_callback_on_writable(s.door);
}

int PageSessions::Writable(lws* page) {
  Session* found = Find(page);
  if (found == nullptr) return -1;
  Session& s = *found;
  if (s.out.empty()) {
    // Reached once the last message is out; -1 makes libwebsockets close the connection with the
    // normal status.
    if (s.closing) {
      lws_close_reason(s.page, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
      return -1;
    }
    return 0;
  }
  // One message for each callback, as libwebsockets wants one write per writable event.
  Message m = std::move(s.out.front());
  s.out.pop_front();
  s.out_bytes -= m.data.size();
  // lws_write puts the frame's header into the LWS_PRE bytes before the data, so they must belong
  // to the buffer.
  std::vector<unsigned char> buf(LWS_PRE + m.data.size());
  std::memcpy(buf.data() + LWS_PRE, m.data.data(), m.data.size());
  if (lws_write(s.page, buf.data() + LWS_PRE, m.data.size(),
                m.binary ? LWS_WRITE_BINARY : LWS_WRITE_TEXT) < static_cast<int>(m.data.size()))
    return -1;
  if (s.door_paused && s.out_bytes < kLowMark && s.door != nullptr) {
    s.door_paused = false;
    lws_rx_flow_control(s.door, 1);
  }
  // A closing session needs one more callback even with nothing left, or the close above would not
  // be reached.
  if (!s.out.empty() || s.closing) lws_callback_on_writable(s.page);
  return 0;
}

void PageSessions::Received(lws* page, std::string_view data, bool binary, bool final) {
  Session* found = Find(page);
  if (found == nullptr || found->closing) return;
  Session& s = *found;
  if (s.node == 0) {
    // The list page's one command: "read UPTO", the mark read.
    if (binary || s.control.size() + data.size() > kMaxControl) {
      s.control.clear();
      return;
    }
    s.control.append(data);
    if (!final) return;
    constexpr std::string_view kRead = "read ";
    std::string error;
    // Other text is ignored without an answer. A mark that was kept gets no answer here either;
    // only a failure is reported.
    if (s.control.starts_with(kRead) && mark_read_ &&
        !mark_read_(std::string_view(s.control).substr(kRead.size()), &error))
      Send(s, false, Json({{"unmarked", error}}));
    s.control.clear();
    return;
  }
  if (binary) {
    // Keys are a stream, so each piece goes on as it comes, without waiting for `final`.
    ToDoor(s, s.client.Keys(data));
    return;
  }
  // Counts the pieces together, so a command split into many cannot grow past the limit. Unlike
  // the list page, a node's page is ended for it.
  if (s.control.size() + data.size() > kMaxControl) {
    End(s, "a message the web console does not take");
    return;
  }
  s.control.append(data);
  if (!final) return;
  // Compared whole, once the last piece is in; any other text is dropped silently.
  if (s.control == "detach") ToDoor(s, s.client.Detach());
  if (s.control == "take") ToDoor(s, s.client.Take());
  s.control.clear();
}

void PageSessions::List(const std::string& json) { ToLists('l', json); }

void PageSessions::Messages(const std::string& json) { ToLists('m', json); }

void PageSessions::ToLists(char kind, const std::string& json) {
  for (auto& entry : by_page_) {
    Session& s = *entry.second;
    if (s.node != 0) continue;
    // Only the newest matters to a page that has not taken the last.
    std::erase_if(s.out, [&](const Message& m) {
      if (m.kind != kind) return false;
      // Removed messages must leave the count here, as Writable will not see them.
      s.out_bytes -= m.data.size();
      return true;
    });
    Send(s, false, json, kind);
  }
}

void PageSessions::DoorReceived(lws* door, std::string_view bytes) {
  const auto it = page_of_door_.find(door);
  if (it == page_of_door_.end()) return;
  Session& s = *by_page_.at(it->second);
  s.client.Feed(bytes);
  kit::ConsoleEvent e;
  // `closing` is asked before each event because End, called below, lets go of the door: events
  // after a refusal or an end stay unread. `s` remains valid, as End leaves the session in
  // by_page_.
  while (!s.closing && s.client.Next(&e)) {
    switch (e.kind) {
      case kit::ConsoleEvent::Kind::kAnswered:
      case kit::ConsoleEvent::Kind::kRole:
        Send(s, false, Json({{"role", e.text}}));
        break;
      case kit::ConsoleEvent::Kind::kChatLine:
        Send(s, false, ChatMessage(e.line));
        break;
      case kit::ConsoleEvent::Kind::kRefused:
        End(s, "node " + std::to_string(s.node) + ": " + Shown(e.text));
        break;
      case kit::ConsoleEvent::Kind::kOutput:
        // The one binary message to a page, which tells screen output from the JSON texts.
        Send(s, true, std::move(e.text));
        break;
      case kit::ConsoleEvent::Kind::kTone:
        Send(s, false, Json({{"tone", {e.hz, e.ms}}}));
        break;
      case kit::ConsoleEvent::Kind::kEnd:
        End(s, Shown(e.text));
        break;
    }
  }
}

int PageSessions::DoorWritable(lws* door) {
  const auto it = page_of_door_.find(door);
  if (it == page_of_door_.end()) return -1;
  Session& s = *by_page_.at(it->second);
  // A callback can come with nothing waiting; that is no error.
  if (s.to_door.empty()) return 0;
  std::vector<unsigned char> buf(LWS_PRE + s.to_door.size());
  std::memcpy(buf.data() + LWS_PRE, s.to_door.data(), s.to_door.size());
  const size_t n = s.to_door.size();
  s.to_door.clear();
  // libwebsockets keeps what the socket did not take and sends it first.
  return lws_write(door, buf.data() + LWS_PRE, n, LWS_WRITE_RAW) < 0 ? -1 : 0;
}

void PageSessions::DoorClosed(lws* door) {
  const auto it = page_of_door_.find(door);
  if (it == page_of_door_.end()) return;
  Session& s = *by_page_.at(it->second);
  page_of_door_.erase(it);
  // End calls Unlink, which does nothing for a null door. A door that was let go earlier is no
  // longer in the map and returned above, so an earlier reason is kept.
  s.door = nullptr;  // closed already: nothing to drop
  End(s, "the door closed the console");
}

}  // namespace web
