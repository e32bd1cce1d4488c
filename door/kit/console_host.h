// The sysop's console of a door that has none of its own (a BBS that runs
// as a service starts it without one, or the door's terminal is the
// caller's line): the door listens on its node's socket in the console
// directory, and a console that attaches there (konverso --console) is the
// sysop's side's terminal, the typist, until it detaches or another takes
// the keyboard; then it watches (console_watchers.h). Any number of
// consoles watch. With no typist the sysop's side is kept without a
// terminal, so what it shows over the screen is there for the console that
// attaches.
//
// The host also keeps what the door is doing for the consoles that list the
// doors and wait for pages (the activity, the page's reason) and runs the
// page alert. It never waits: the kit's loop waits on its descriptors
// through the Waiter and calls AfterWait() and Timers().
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "door/attach/console_endpoint.h"
#include "door/attach/console_listener.h"
#include "door/attach/console_protocol.h"
#include "door/bbs/door_user_info.h"
#include "door/bbs/kit_settings.h"
#include "door/bbs/page_alert.h"
#include "door/kit/console_watchers.h"
#include "door/kit/side.h"
#include "door/kit/waiter.h"
#include "platform/clock.h"

namespace kit {

class ConsoleHost {
 public:
  static constexpr int64_t kRetryMs = 3000;
  static constexpr int64_t kWatcherDrainMs = 20;
  struct Hooks {
    std::function<void(const std::string&)> log;  // a line for the system log
    // A console took the sysop's side; it is to be drawn whole.
    std::function<void()> attached;
  };
  // `user` is the door's caller record, read for the activity's name.
  ConsoleHost(platform::Clock& clock, Waiter& waiter, const DoorUserInfo& user, Hooks hooks);
  ConsoleHost(const ConsoleHost&) = delete;
  ConsoleHost& operator=(const ConsoleHost&) = delete;

  // Listens on the node's socket for `sysop`, the sysop's side without a
  // terminal of its own. A door that cannot goes on without and tries again
  // every kRetryMs from Timers() (another door on the same node may have
  // ended by then); the same failure is logged once.
  void Open(const KitSettings& settings, int node, Side& sysop);
  bool tried() const { return tried_; }
  bool listening() const { return socket_.is_open(); }
  // Tells an attached console why the session ends, stops listening.
  void Close(std::string_view why);

  // A console types (on the sysop's side).
  bool attached() const { return console_ != nullptr; }
  // The consoles attached, the typist's and the watchers'.
  int consoles() const {
    return (console_ != nullptr ? 1 : 0) + static_cast<int>(watchers_.size());
  }
  // Who types: the typist's user, empty when none does.
  std::string typist() const;
  // Brings the watchers up to date with `view`, what the sysop's side shows.
  void FlushWatchers(const platform::Screen& view) { watchers_behind_ = watchers_.Flush(view); }
  // True once after a watcher that was behind had its line looked at: the
  // kit flushes again, so what it missed goes out.
  bool TakeWatchersFlush() {
    const bool f = watchers_flush_;
    watchers_flush_ = false;
    return f;
  }
  bool has_watchers() const { return !watchers_.empty(); }
  // After each wait of the loop: takes the connections that wait and the
  // consoles that attach, lets a console that left go, repaints a console
  // whose terminal changed its size.
  void AfterWait();
  // When the deadlines fell due: drops slow hellos, reaps page alerts.
  void Timers(int64_t now_ms);
  // The earliest time Timers() has something to do, or -1.
  int64_t NextDeadline(int64_t now_ms) const;

  // A tone of the page tune for the attached consoles; false when none
  // types (the kit's own tone sink plays it then). hz 0 is silence.
  bool Tone(int hz, int ms);
  // An event of the chat as lines, for each attached console that asked,
  // the typist's and the watchers' alike, each in its own queue (a slow
  // one holds up nobody). The host keeps the chat so far (from the page or
  // the chat's start on, bounded by kChatKeptBytes, about what it takes to
  // send again), so that a console that asks in the middle of a chat
  // first reads what was said before, and one whose line was too slow to
  // take the events reads it again (ConsoleEndpoint::LinesDue). A hand-over
  // moves no console's lines: each goes on from where it was.
  static constexpr size_t kChatKeptBytes = 12 * 1024;
  void ChatLine(const ChatEvent& event);

  // What the door is doing, for the consoles that list and watch the doors.
  void SetActivity(ConsoleStatus::State state);
  // The door's texts for what the consoles show of the kit's own; they
  // outlive the host.
  void set_texts(const platform::Texts& texts) { watchers_.set_texts(texts); }
  // The reason (CP437) of the page that comes next.
  void set_page_reason(std::string_view reason) {
    page_reason_ = reason;
    ++activity_version_;
  }
  ConsoleStatus Activity() const;
  // Grows with every change of what Activity() gives, so that a watcher
  // looks again only after one.
  uint64_t activity_version() const { return activity_version_; }

  // The page alert of RADU.INI, for the page now starting at `node`.
  void StartPageAlert(const KitSettings& settings, int node) {
    StartAlert(settings, node, page_reason_);
  }
  // The same with another reason (CP437); false when none was started.
  bool StartAlert(const KitSettings& settings, int node, std::string_view reason);
  size_t alerts_running() const { return alert_.running(); }
  // Ends what the alerts left running; the lines for the system log.
  std::vector<std::string> EndPageAlerts() { return alert_.EndAll(); }

 private:
  void Service();
  void Attach(std::unique_ptr<ConsoleEndpoint> console);
  // Makes `console` the typist; the one that typed watches. Returns the
  // user that typed before, empty when none did.
  std::string Type(std::unique_ptr<ConsoleEndpoint> console);
  void Detach();
  void ServiceWatchers();
  void WatchFds();
  void KeepChatLine(const ChatEvent& event);
  // Sends the chat so far to each console that asked for the lines or
  // lost some.
  void StartLines();
  void StartLines(ConsoleEndpoint& console);
  int64_t Now() const { return clock_.MonotonicMs(); }

  platform::Clock& clock_;
  Waiter& waiter_;
  const DoorUserInfo& user_;
  Hooks hooks_;
  Side* sysop_ = nullptr;
  int node_ = 0;

  ConsoleListener socket_;
  bool tried_ = false;
  KitSettings settings_;                // as the last Open had them, for the next try
  int64_t retry_ms_ = -1;               // when to try again to listen; -1: listening or never tried
  std::string error_;                   // why the socket could not be opened, as logged
  ConsoleEndpoint* console_ = nullptr;  // the attached console, on sysop_; null: none
  ConsoleWatchers watchers_;
  bool watchers_behind_ = false;  // a watcher's line holds output or lost some
  bool watchers_flush_ = false;
  int64_t next_drain_ms_ = 0;  // when a watcher behind is looked at again
  std::vector<int> fds_;       // the socket's and watchers' descriptors the waiter watches
  bool ready_ = false;
  ConsoleStatus::State activity_ = ConsoleStatus::State::kOther;
  int64_t activity_since_ = 0;  // Unix seconds
  uint64_t activity_version_ = 0;
  std::string page_reason_;  // CP437
  // The chat so far: each speaker's name as it was before the first event
  // kept, then the events, letters of one speaker in a row as one.
  std::string kept_names_[3];  // sysop, caller, field
  std::string names_[3];       // as last told
  std::deque<ChatEvent> kept_;
  size_t kept_bytes_ = 0;
  bool kept_ended_ = false;  // the chat kept is over
  PageAlert alert_;
};

}  // namespace kit
