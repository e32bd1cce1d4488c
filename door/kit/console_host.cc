#include "door/kit/console_host.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "door/attach/console_access.h"
#include "door/attach/console_dir.h"
#include "door/attach/web_link.h"
#include "door/bbs/command_trust.h"
#include "platform/cp437.h"

namespace kit {
namespace {

// Who a console is, for the system log and the status: its user, and for
// the web console the paired browser it is.
std::string Who(const ConsoleEndpoint& console) {
  const std::string user = DescribeUser(console.peer_uid());
  return console.browser().empty() ? user : user + " (browser \"" + console.browser() + "\")";
}

}  // namespace

ConsoleHost::ConsoleHost(platform::Clock& clock, Waiter& waiter, const DoorUserInfo& user,
                         Hooks hooks)
    : clock_(clock), waiter_(waiter), user_(user), hooks_(std::move(hooks)) {}

void ConsoleHost::Open(const KitSettings& settings, int node, Side& sysop) {
  sysop_ = &sysop;
  watchers_.set_node(node);
  node_ = node;
  settings_ = settings;
  retry_ms_ = -1;
  std::vector<std::string> warnings;
  const ConsoleAccess access = ResolveConsoleAccess(settings, ::geteuid(), &warnings);
  const bool first = !tried_;
  tried_ = true;
  const std::string dir =
      ConsoleDirPath(settings.console_dir, ::geteuid(), std::getenv("XDG_RUNTIME_DIR"));
  std::string error;
  std::vector<std::string> dir_warnings;
  const bool dir_ok = PrepareConsoleDir(dir, access, &error, &dir_warnings);
  if (first) {
    for (const std::string& w : warnings) hooks_.log(w);
    for (const std::string& w : dir_warnings) hooks_.log("Console: " + w + ".");
  }
  if (!dir_ok || !socket_.Open(ConsoleSocketPath(dir, node_), node_, access, &error)) {
    // Said once: the next tries are quiet while nothing changed.
    if (error != error_)
      hooks_.log("Console: " + error +
                 "; no console can attach until the door can listen there (it tries again "
                 "every few seconds).");
    error_ = error;
    retry_ms_ = Now() + kRetryMs;
    return;
  }
  error_.clear();
  activity_since_ = platform::UnixSeconds(clock_.Now());
  hooks_.log("Console: no console of its own; konverso --console " + std::to_string(node_) +
             " attaches (" + socket_.path() + ").");
  Service();
}

void ConsoleHost::Close(std::string_view why) {
  if (console_ != nullptr) {
    console_->End(
        why.empty() ? std::string("the door ended") : "the door ended: " + std::string(why), 1000);
  }
  watchers_.EndAll(
      why.empty() ? std::string("the door ended") : "the door ended: " + std::string(why), 200);
  retry_ms_ = -1;
  for (int fd : fds_) waiter_.Unwatch(fd);
  fds_.clear();
  socket_.Close();
}

ConsoleStatus ConsoleHost::Activity() const {
  ConsoleStatus s;
  s.node = node_;
  s.state = activity_;
  s.since = activity_since_;
  s.attached = console_ != nullptr;
  s.caller = user_.name;
  if (activity_ == ConsoleStatus::State::kPaging) s.reason = page_reason_;
  s.typist = typist();
  s.watchers = static_cast<int>(watchers_.size());
  return s;
}

void ConsoleHost::SetActivity(ConsoleStatus::State state) {
  activity_ = state;
  activity_since_ = platform::UnixSeconds(clock_.Now());
  ++activity_version_;
  if (socket_.is_open()) socket_.Broadcast(Activity());
}

void ConsoleHost::Service() {
  ready_ = false;
  if (!socket_.is_open()) return;
  for (ConsoleListener::Event& e : socket_.Service(Activity(), Now())) {
    if (e.kind == ConsoleListener::Event::Kind::kAttach)
      Attach(std::move(e.console));
    else
      hooks_.log(e.log);
  }
  ServiceWatchers();
  // What the events changed (a watcher more or less) for the status watches.
  socket_.Broadcast(Activity());
  WatchFds();
}

void ConsoleHost::WatchFds() {
  // What the waiter watches follows the socket's connections and the
  // watchers. Each is watched anew: a number kept may now be a connection
  // accepted after another of that number closed.
  std::vector<int> fds = socket_.PollFds();
  for (int fd : watchers_.fds()) fds.push_back(fd);
  for (int fd : fds_)
    if (std::find(fds.begin(), fds.end(), fd) == fds.end()) waiter_.Unwatch(fd);
  for (int fd : fds) waiter_.Watch(fd, [this] { ready_ = true; });
  fds_ = std::move(fds);
}

std::string ConsoleHost::typist() const {
  return console_ != nullptr ? Who(*console_) : std::string();
}

void ConsoleHost::Attach(std::unique_ptr<ConsoleEndpoint> console) {
  const std::string who = Who(*console);
  if (console->spy()) {
    watchers_.Add(std::move(console));
    ++activity_version_;
    hooks_.log("Console: " + who + " attached and watches.");
    return;  // painted whole at the kit's next flush
  }
  const std::string before = Type(std::move(console));
  hooks_.log("Console: " + who + " attached and types" +
             (before.empty() ? std::string(".") : "; " + before + " watches."));
}

std::string ConsoleHost::Type(std::unique_ptr<ConsoleEndpoint> console) {
  std::string before;
  ConsoleEndpoint* typed = console_;
  console->Role(true);
  console_ = console.get();
  ++activity_version_;
  // The new one gets a whole repaint in its own character set and size.
  std::unique_ptr<Endpoint> old = sysop_->Replace(std::move(console));
  if (typed != nullptr && old.get() == typed) {
    // The endpoint that was there is the console that typed.
    before = Who(*typed);
    watchers_.Add(std::unique_ptr<ConsoleEndpoint>(static_cast<ConsoleEndpoint*>(old.release())));
  }
  socket_.Broadcast(Activity());
  hooks_.attached();
  return before;
}

void ConsoleHost::Detach() {
  const std::string who = Who(*console_);
  const std::string rest =
      watchers_.empty() ? "; the door goes on without one."
                        : "; nobody types now, " + std::to_string(watchers_.size()) +
                              (watchers_.size() == 1 ? " console watches." : " consoles watch.");
  hooks_.log("Console: " + who + (console_->detached() ? " detached" : " is gone") + rest);
  console_->End("detached; the door goes on", 200);
  console_ = nullptr;
  ++activity_version_;
  sysop_->Replace(std::make_unique<NoConsoleEndpoint>());
  socket_.Broadcast(Activity());
}

void ConsoleHost::ServiceWatchers() {
  bool changed = false;
  for (const ConsoleWatchers::Change& c : watchers_.Service()) {
    const std::string who = Who(*c.console);
    std::unique_ptr<ConsoleEndpoint> console = watchers_.Release(c.console);
    changed = true;
    if (c.kind == ConsoleWatchers::Change::Kind::kLeft) {
      hooks_.log("Console: " + who + (c.detached ? " detached" : " is gone") +
                 " and watches no more.");
      console->End("detached; the door goes on", 200);
      ++activity_version_;
      continue;
    }
    const std::string before = Type(std::move(console));
    hooks_.log("Console: " + who + " took the keyboard" +
               (before.empty() ? std::string(".") : "; " + before + " watches."));
  }
  if (changed) WatchFds();
}

void ConsoleHost::AfterWait() {
  if (ready_) Service();
  // A watcher behind is looked at once in kWatcherDrainMs, not at every
  // look of the loop: it must cost the typist nothing.
  if (watchers_behind_ && Now() >= next_drain_ms_) {
    next_drain_ms_ = Now() + kWatcherDrainMs;
    watchers_.Drain();
    watchers_flush_ = true;
  }
  // After the drain: a console whose lines were lost and whose line took
  // what waited reads the chat so far again at once.
  StartLines();
  if (console_ == nullptr) return;
  if (sysop_->closed()) {
    Detach();
  } else if (console_->TakeResized()) {
    sysop_->Invalidate();
  }
}

void ConsoleHost::Timers(int64_t now_ms) {
  // A failure at 10000 ms sets 13000; the first call at or after that opens again, and Open() sets
  // the next time or leaves -1.
  if (retry_ms_ >= 0 && now_ms >= retry_ms_ && sysop_ != nullptr) Open(settings_, node_, *sysop_);
  if (const int64_t hello = socket_.NextDeadline(); hello >= 0 && now_ms >= hello) Service();
  if (alert_.running() == 0) return;
  for (const std::string& line : alert_.Reap()) hooks_.log(line);
}

int64_t ConsoleHost::NextDeadline(int64_t now_ms) const {
  int64_t next = socket_.NextDeadline();
  if (retry_ms_ >= 0 && (next < 0 || retry_ms_ < next)) next = retry_ms_;
  // A watcher's line that holds output is looked at again soon: the waiter
  // waits only for the sides' lines.
  if (watchers_behind_) {
    const int64_t drain = std::max(now_ms, next_drain_ms_);
    if (next < 0 || drain < next) next = drain;
  }
  if (const int64_t alert = alert_.MsUntilNext(); alert >= 0 && (next < 0 || now_ms + alert < next))
    next = now_ms + alert;
  return next;
}

namespace {

int NameSlot(ChatEvent::Speaker speaker) {
  switch (speaker) {
    case ChatEvent::Speaker::kSysop:
      return 0;
    case ChatEvent::Speaker::kCaller:
      return 1;
    case ChatEvent::Speaker::kField:
      return 2;
    case ChatEvent::Speaker::kNobody:
      break;
  }
  return -1;
}

constexpr ChatEvent::Speaker kNamed[] = {ChatEvent::Speaker::kSysop, ChatEvent::Speaker::kCaller,
                                         ChatEvent::Speaker::kField};
// Letters of one speaker kept as one event up to this many.
constexpr size_t kKeptRun = 1024;
// What an event costs beside its text, about its frame's header: many
// small events are as much to send again as their bytes say.
constexpr size_t kEventCost = 8;

}  // namespace

void ConsoleHost::ChatLine(const ChatEvent& event) {
  // A console that asked since the last look first gets what came before.
  StartLines();
  KeepChatLine(event);
  if (console_ != nullptr) console_->ChatLine(event);
  // Each watcher's in its own queue; one that is behind is drained with
  // its screen.
  for (ConsoleEndpoint* w : watchers_.consoles()) {
    w->ChatLine(event);
    watchers_behind_ |= w->Pending() > 0;
  }
}

void ConsoleHost::KeepChatLine(const ChatEvent& event) {
  using Kind = ChatEvent::Kind;
  const int slot = NameSlot(event.speaker);
  // A page, or a chat that starts after the last one ended, begins anew.
  if (event.kind == Kind::kPage || (event.kind == Kind::kStart && kept_ended_)) {
    for (int i = 0; i < 3; ++i) kept_names_[i] = names_[i];
    kept_.clear();
    kept_bytes_ = 0;
    kept_ended_ = false;
  }
  if (event.kind == Kind::kEnd) kept_ended_ = true;
  if (event.kind == Kind::kName && slot >= 0) names_[slot] = event.text;
  ChatEvent* last = kept_.empty() ? nullptr : &kept_.back();
  const bool run = last != nullptr && last->kind == Kind::kKeys && last->speaker == event.speaker;
  if (run && event.kind == Kind::kKeys && last->text.size() < kKeptRun) {
    last->text += event.text;
    kept_bytes_ += event.text.size();
  } else if (run && event.kind == Kind::kBackspace && event.cells == 1 && !last->text.empty()) {
    last->text.pop_back();
    --kept_bytes_;
    if (last->text.empty()) {
      kept_.pop_back();
      kept_bytes_ -= kEventCost;
    }
  } else {
    kept_.push_back(event);
    kept_bytes_ += event.text.size() + kEventCost;
  }
  while (kept_bytes_ > kChatKeptBytes && !kept_.empty()) {
    const ChatEvent& first = kept_.front();
    if (first.kind == Kind::kName && NameSlot(first.speaker) >= 0)
      kept_names_[NameSlot(first.speaker)] = first.text;
    kept_bytes_ -= first.text.size() + kEventCost;
    kept_.pop_front();
  }
}

void ConsoleHost::StartLines() {
  if (console_ != nullptr) StartLines(*console_);
  for (ConsoleEndpoint* w : watchers_.consoles()) {
    StartLines(*w);
    watchers_behind_ |= w->Pending() > 0;
  }
}

void ConsoleHost::StartLines(ConsoleEndpoint& console) {
  const ConsoleEndpoint::LinesDue due = console.TakeLinesDue();
  if (due == ConsoleEndpoint::LinesDue::kNone) return;
  console.StartLines();
  // Lost on a slow line: the console forgets what it has and reads the
  // chat so far again, so that nothing is missing or said twice.
  if (due == ConsoleEndpoint::LinesDue::kAgain)
    console.ChatLine({ChatEvent::Kind::kAgain, ChatEvent::Speaker::kNobody, 0, {}});
  for (int i = 0; i < 3; ++i)
    if (!kept_names_[i].empty())
      console.ChatLine({ChatEvent::Kind::kName, kNamed[i], 0, kept_names_[i]});
  for (const ChatEvent& e : kept_) console.ChatLine(e);
}

bool ConsoleHost::Tone(int hz, int ms) {
  // Without a typist the door's own sink plays it too, as it did before
  // anyone watched.
  watchers_.Tone(hz, ms);
  if (console_ == nullptr) return false;
  console_->Tone(hz, ms);
  return true;
}

bool ConsoleHost::StartAlert(const KitSettings& settings, int node, std::string_view reason) {
  if (settings.alert_command.empty()) return false;
  if (std::string why; !SettingsMayRunCommands(settings.file, &why)) {
    hooks_.log("Page alert: not run: " + why + ".");
    return false;
  }
  alert_.set_timeout_ms(int64_t{settings.alert_timeout} * 1000);
  std::string error, link;
  if (socket_.is_open()) {
    const std::string& path = socket_.path();
    link = WebConsoleLink(path.substr(0, path.find_last_of('/')), node);
  }
  if (!alert_.Start(settings.alert_command, node, platform::Cp437ToUtf8(user_.name),
                    platform::Cp437ToUtf8(reason), &error, link)) {
    hooks_.log("Page alert: " + error + ".");
    return false;
  }
  return true;
}

}  // namespace kit
