// The sysop's console of a door that has none of its own (a BBS that runs
// as a service starts it without one, or the door's terminal is the
// caller's line): the door listens on its node's socket in the console
// directory, and a console that attaches there (konverso --console) is the
// local keyboard and screen until it detaches or another takes over. With
// no console attached the sysop's side is kept without a terminal, so what
// it shows over the screen is there for the console that attaches.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "door/attach/console_access.h"
#include "door/attach/console_dir.h"
#include "door/kit/kit_impl.h"
#include "platform/cp437.h"

namespace kit {
void DoorKit::Impl::OpenConsoleSocket() {
  // The sysop's side is kept from the start, socket or not, so that a
  // console that attaches once the door can listen sees it all.
  if (!local_)
    local_ = std::make_unique<Side>(std::make_unique<NoConsoleEndpoint>(), true, &status_);
  std::vector<std::string> warnings;
  const ConsoleAccess access = ResolveConsoleAccess(settings_, ::geteuid(), &warnings);
  const bool first = !console_tried_;
  console_tried_ = true;
  const std::string dir =
      ConsoleDirPath(settings_.console_dir, ::geteuid(), std::getenv("XDG_RUNTIME_DIR"));
  std::string error;
  std::vector<std::string> dir_warnings;
  const bool dir_ok = PrepareConsoleDir(dir, access, &error, &dir_warnings);
  if (first) {
    for (const std::string& w : warnings) SystemLog(w);
    for (const std::string& w : dir_warnings) SystemLog("Console: " + w + ".");
  }
  if (!dir_ok || !console_socket_.Open(ConsoleSocketPath(dir, node_), node_, access, &error)) {
    // Said once: the next try (at each page) is quiet while nothing changed.
    if (error != console_error_)
      SystemLog("Console: " + error +
                "; no console can attach until the door can listen there (it tries again at "
                "each page).");
    console_error_ = error;
    return;
  }
  console_error_.clear();
  activity_since_ = platform::UnixSeconds(clock_.Now());
  SystemLog("Console: no console of its own; konverso --console " + std::to_string(node_) +
            " attaches (" + console_socket_.path() + ").");
  ServiceConsole();
}

void DoorKit::Impl::CloseConsoleSocket(std::string_view why) {
  if (console_ != nullptr) {
    console_->End(
        why.empty() ? std::string("the door ended") : "the door ended: " + std::string(why), 1000);
  }
  for (int fd : console_fds_) waiter_->Unwatch(fd);
  console_fds_.clear();
  console_socket_.Close();
}

ConsoleStatus DoorKit::Impl::Activity() const {
  ConsoleStatus s;
  s.node = node_;
  s.state = activity_;
  s.since = activity_since_;
  s.attached = console_ != nullptr;
  s.caller = user_.name;
  if (activity_ == ConsoleStatus::State::kPaging) s.reason = page_reason_;
  return s;
}

void DoorKit::Impl::SetActivity(ConsoleStatus::State state) {
  activity_ = state;
  activity_since_ = platform::UnixSeconds(clock_.Now());
  if (console_socket_.is_open()) console_socket_.Broadcast(Activity());
}

void DoorKit::Impl::ServiceConsole() {
  console_ready_ = false;
  if (!console_socket_.is_open()) return;
  for (ConsoleListener::Event& e : console_socket_.Service(Activity(), Now())) {
    SystemLog(e.log);
    if (e.kind == ConsoleListener::Event::Kind::kAttach) AttachConsole(std::move(e.console));
  }
  // What the waiter watches follows the socket's connections.
  std::vector<int> fds = console_socket_.PollFds();
  for (int fd : console_fds_)
    if (std::find(fds.begin(), fds.end(), fd) == fds.end()) waiter_->Unwatch(fd);
  for (int fd : fds)
    if (std::find(console_fds_.begin(), console_fds_.end(), fd) == console_fds_.end())
      waiter_->Watch(fd, [this] { console_ready_ = true; });
  console_fds_ = std::move(fds);
}

void DoorKit::Impl::AttachConsole(std::unique_ptr<ConsoleEndpoint> console) {
  if (console_ != nullptr) {
    console_->End("another console took over (" + DescribeUser(console->peer_uid()) +
                      "); the door goes on there",
                  200);
  }
  if (tones_) tones_->Silence();
  console_ = console.get();
  // The old endpoint goes here; the new one gets a whole repaint in its own
  // character set and size.
  local_->Replace(std::move(console));
  console_socket_.Broadcast(Activity());
  FlushAll();
}

void DoorKit::Impl::DetachConsole() {
  SystemLog(console_->detached() ? "Console: detached; the door goes on without one."
                                 : "Console: gone; the door goes on without one.");
  console_->End("detached; the door goes on", 200);
  console_ = nullptr;
  local_->Replace(std::make_unique<NoConsoleEndpoint>());
  console_socket_.Broadcast(Activity());
}

void DoorKit::Impl::AfterConsoleWait() {
  if (console_ready_) ServiceConsole();
  if (console_ == nullptr) return;
  if (local_->closed()) {
    DetachConsole();
  } else if (console_->TakeResized()) {
    local_->Invalidate();
  }
}

void DoorKit::Impl::StartPageAlert() {
  if (settings_.alert_command.empty()) return;
  page_alert_.set_timeout_ms(int64_t{settings_.alert_timeout} * 1000);
  std::string error;
  if (!page_alert_.Start(settings_.alert_command, node_, platform::Cp437ToUtf8(user_.name),
                         platform::Cp437ToUtf8(page_reason_), &error))
    SystemLog("Page alert: " + error + ".");
}

void DoorKit::Impl::ReapPageAlerts() {
  if (page_alert_.running() == 0) return;
  for (const std::string& line : page_alert_.Reap()) SystemLog(line);
}

void DoorKit::Impl::PlayTone(int hz, int ms) {
  if (console_ != nullptr)
    console_->Tone(hz, ms);
  else if (tones_)
    tones_->Tone(hz, ms);
}

void DoorKit::Impl::SilenceTones() {
  if (console_ != nullptr) console_->Tone(0, 0);
  if (tones_) tones_->Silence();
}

void DoorKit::DoorPageReason(std::string_view reason) { impl_->page_reason_ = reason; }

void DoorKit::DoorInChat(bool in_chat) {
  impl_->SetActivity(in_chat ? ConsoleStatus::State::kChat : ConsoleStatus::State::kOther);
}

}  // namespace kit
