// DoorKit: construction, opening and closing the door, the system log and
// the door's data.
#include "door/kit/door_kit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>

#include "door/bbs/command_trust.h"
#include "door/bbs/kit_signals.h"
#include "door/bbs/system_log.h"
#include "door/bbs/tone_sink.h"
#include "door/kit/kit_impl.h"
#include "door/line/kit_line.h"
#include "platform/controlling_terminal.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/error_line.h"
#include "platform/executable.h"
#include "platform/files.h"
#include "platform/syslog_line.h"
#include "platform/unique_fd.h"

namespace kit {

namespace {

// The sysop's terminal when stderr is not already that terminal.
void ShowOnConsole(const std::string& text) {
  const platform::UniqueFd tty(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!tty.valid() || platform::IsControllingTerminal(2)) return;
  const std::string line = text + "\r\n";
  (void)!::write(tty.get(), line.data(), line.size());
}

}  // namespace

DoorKit::Impl::Impl(KitOptions options, platform::Clock& clock, std::unique_ptr<Waiter> waiter)
    : options_(std::move(options)),
      clock_(clock),
      waiter_(waiter ? std::move(waiter) : std::make_unique<PollWaiter>(clock)),
      console_host_(clock_, *waiter_, user_,
                    {[this](const std::string& line) { SystemLog(line); },
                     [this] {
                       if (tones_) tones_->Silence();
                       FlushAll();
                     }}) {
  read_side_ = [this](Side& side) {
    if (side.closed()) return;  // its end was reported when it came
    std::vector<platform::Key>& keys = read_keys_;
    keys.clear();
    const bool held = side.esc_deadline() >= 0;
    const bool open = side.Read(Now(), keys);
    if (!side.local()) CheckCallerSize(side);
    for (const platform::Key& k : keys) keys_.Arrive(k, side.local());
    if (!held && side.esc_deadline() >= 0) side.set_held_as_of(keys_.arrivals());
    if (!keys.empty()) watchdogs_.Activity(Now());
    if (!open) {
      if (!side.local()) EndByKit("Carrier lost.");
      // Without a caller the console is the only line; with one, the door
      // goes on for the caller.
      if (!remote_) EndByKit("Local console closed.");
    }
  };
  if (!options_.home.empty()) {
    program_dir_ = options_.home;
    if (program_dir_.back() != '/') program_dir_ += '/';
  } else {
    program_dir_ = platform::ExecutableDir();
  }
  char cwd[PATH_MAX];
  start_dir_ = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string("./");
  settings_ = DefaultSettings(program_dir_);
  node_ = options_.node > 0 ? options_.node : settings_.node;
  user_.minutes_left = 60;
  InstallKitKeys();
  console_host_.set_texts(texts_);
  last_flush_ms_ = Now();
}

DoorKit::Impl::~Impl() = default;

void DoorKit::Impl::SetEndpoints(std::unique_ptr<Endpoint> local,
                                 std::unique_ptr<Endpoint> remote) {
  local_ = local ? std::make_unique<Side>(std::move(local), true, &status_) : nullptr;
  if (local_) local_->set_texts(texts_);
  remote_ = remote ? std::make_unique<Side>(std::move(remote), false, nullptr) : nullptr;
  if (remote_) remote_->SetInputRate(settings_.input_rate);
}

void DoorKit::Impl::SystemLog(std::string_view text) {
  try {
    AppendSystemLog(settings_.system_log, clock_.Now(), node_, text);
  } catch (const platform::IoError& e) {
    // A door run by a service has nowhere else that its sysop reads: the
    // journal keeps the line and why the system log did not take it.
    platform::SendToSyslog("konverso", "node " + std::to_string(node_) +
                                           ": cannot write the system log " + e.what() +
                                           "; its line: " + std::string(text));
    throw;
  }
}

void DoorKit::Impl::CheckCallerSize(Side& side) {
  const int cols = side.endpoint().cols(), rows = side.endpoint().rows();
  if (cols <= 0 || rows <= 0 || (cols == caller_cols_ && rows == caller_rows_)) return;
  caller_cols_ = cols;
  caller_rows_ = rows;
  // Lines of text fit any window.
  if (side.plain() || (cols >= platform::kScreenCols && rows >= platform::kScreenRows)) return;
  const std::string text = " Your window is " + std::to_string(cols) + "x" + std::to_string(rows) +
                           ": the chat needs 80x25. ";
  side.AddOverlay(screen_, 1, 1, text, 0x4F, Now() + kSizeNoticeMs);
}

void DoorKit::Impl::ChooseEmulation() {
  if (!remote_) return;
  if (user_.emulation == Emulation::kAscii) {
    remote_->SetPlain(texts_);
    // Whatever the BBS left on the caller's line, the door's lines start
    // at the left.
    remote_->WritePlain("\r\n");
  } else {
    remote_->SetEncoding(user_.emulation == Emulation::kAvatar ? platform::Encoding::kAvatar
                                                               : platform::Encoding::kAnsi);
  }
}

void DoorKit::Impl::Open() {
  if (opened_) return;
  std::vector<std::string> warnings;
  settings_ = ReadSettings(program_dir_, &warnings);
  if (remote_) remote_->SetInputRate(settings_.input_rate);
  if (!settings_.texts_file.empty()) {
    platform::TextsRead texts = platform::ReadTexts(settings_.texts_file);
    texts_ = std::move(texts.texts);
    for (const std::string& p : platform::ProblemsInShort(texts, settings_.texts_file))
      warnings.push_back("Texts: " + p + ".");
  }
  if (!options_.dropfile.empty()) {
    std::string error;
    if (!ReadDropFile(options_.dropfile, &drop_, &error)) {
      const std::string msg = "The door cannot start: " + error + ".";
      platform::PrintErrorLine("konverso", msg);
      // On the console only: the caller's line is not the kit's to use yet.
      const std::string shown = platform::MaskControls(msg);
      if (local_) {
        local_->endpoint().Write("\x1b[0m\x1b[2J\x1b[H" + shown + "\r\n");
      } else if (!lines_given_) {
        ShowOnConsole(shown);
      }
      throw platform::ProgramEnd(platform::kDosFileNotFound, msg);
    }
    user_ = drop_.user;
  }
  if (!settings_.emulation_auto) user_.emulation = settings_.emulation;
  user_.ansi = user_.emulation != Emulation::kAscii;
  node_ = options_.node > 0 ? options_.node : (user_.node > 0 ? user_.node : settings_.node);
  user_.node = node_;
  if (!lines_given_) {
    // Before the line opens: a caller who hangs up at once must find
    // SIGPIPE ignored when the door first writes to the line. The ending
    // signals keep their default while the door waits for a caller.
    IgnoreBrokenPipe();
    std::string error;
    std::optional<OpenedLine> line = OpenLine(options_, settings_, drop_, &error, texts_);
    if (!line) {
      const std::string msg = "The door cannot start: " + error + ".";
      platform::PrintErrorLine("konverso", msg);
      throw platform::ProgramEnd(1, msg);
    }
    SetEndpoints(std::move(line->console), std::move(line->caller));
    if (!tones_) {
      tones_ = MakeSoundCardToneSink(std::make_unique<BellToneSink>([this] {
        if (local_ && !local_->closed()) local_->endpoint().Write("\a");
      }));
    }
    signal_fd_ = InstallSignalPipe();
    if (signal_fd_ >= 0) {
      waiter_->Watch(signal_fd_, [this] {
        const int sig = TakeSignal(signal_fd_);
        if (sig == SIGWINCH) {
          // The door's own terminal; an attached console says its size itself.
          if (local_ && !console_host_.listening()) {
            local_->endpoint().SizeChanged();
            local_->Invalidate();
          }
        } else if (sig > 0) {
          EndByKit("Ended by " + SignalName(sig) + ".", 0);
        }
      });
    }
  }
  ChooseEmulation();
  opened_ = true;
  watchdogs_.Start(Now(), user_.minutes_left, settings_.inactivity);
  for (const std::string& w : warnings) SystemLog(w);
  if (!local_ && remote_) OpenConsoleSocket();
  screen_.Clear();
  for (Side* side : sides()) side->ClearOverlays();
  FlushAll();
  std::string status_command = settings_.status_command;
  if (std::string why; !status_command.empty() && !SettingsMayRunCommands(settings_.file, &why)) {
    SystemLog("Status command: not run: " + why + ".");
    status_command.clear();
  }
  node_status_.Configure(settings_.status_dir, node_, status_command, settings_.status_timeout);
  UpdateNodeStatus();
}

NodeStatus DoorKit::Impl::CurrentStatus() const {
  const ConsoleStatus activity = console_host_.Activity();
  NodeStatus s;
  s.state = activity.state == ConsoleStatus::State::kPaging ? NodeStatus::State::kPaging
            : activity.state == ConsoleStatus::State::kChat ? NodeStatus::State::kChat
                                                            : NodeStatus::State::kWaiting;
  s.node = node_;
  s.since = activity.since;  // 0: not known yet
  s.caller = user_.name;
  s.reason = activity.reason;
  s.consoles = console_host_.consoles();
  s.typist = console_host_.typist();
  return s;
}

void DoorKit::Impl::UpdateNodeStatus() {
  if (!opened_ || closed_) return;
  // After every output operation: nothing is looked at again until the
  // console host's activity changed.
  const uint64_t version = console_host_.activity_version();
  if (status_version_ == version) return;
  status_version_ = version;
  NodeStatus s = CurrentStatus();
  if (!node_status_.Changes(s)) return;
  if (s.since == 0) s.since = platform::UnixSeconds(clock_.Now());
  for (const std::string& line : node_status_.Update(s)) SystemLog(line);
}

void DoorKit::Impl::Close(int exit_code, std::string_view why) {
  if (closed_) return;
  closed_ = true;
  if (opened_ && exit_code != 0 && !end_logged_) {
    end_logged_ = true;
    try {
      SystemLog(why.empty() ? "The door ended with error " + std::to_string(exit_code) + "."
                            : std::string(why));
    } catch (const platform::ProgramEnd&) {
    }
  }
  // A chat the door's end cuts short is over all the same, for its readers.
  if (chat_on_) {
    chat_on_ = false;
    chat_lines_.Say(Now(), ChatEvent::Kind::kEnd);
  }
  // The node's last status: the command has a moment to hear of it.
  if (opened_) {
    NodeStatus ended = CurrentStatus();
    ended.state = NodeStatus::State::kEnded;
    ended.since = platform::UnixSeconds(clock_.Now());
    ended.reason.clear();
    ended.consoles = 0;
    ended.typist.clear();
    for (const std::string& line :
         node_status_.Finish(ended, std::min(settings_.status_timeout * 1000, kStatusEndMs))) {
      try {
        SystemLog(line);
      } catch (const platform::ProgramEnd&) {
      }
    }
  }
  // A page alert that still runs, or left something of its own running,
  // ends with the door.
  for (const std::string& line : console_host_.EndPageAlerts()) {
    try {
      SystemLog(line);
    } catch (const platform::ProgramEnd&) {
    }
  }
  // The BBS takes the caller's time from DOOR.SYS: a write-back that fails
  // is an I/O failure of the run, reported once the rest is closed.
  std::optional<platform::IoError> write_back;
  if (opened_ && drop_.kind != DropFile::Kind::kNone) {
    const std::string back = DropFileWithTimeLeft(drop_, MsLeft() / 1000);
    if (!back.empty()) {
      try {
        platform::ReplaceFile(drop_.path, back);
      } catch (const platform::IoError& e) {
        write_back = e;
        try {
          SystemLog(e.what());
        } catch (const platform::ProgramEnd&) {
        }
      }
    }
  }
  SilenceTones();
  // The last screen goes out whole: a line that fell behind gets the time
  // to take what waits, so that the last frame is not held back.
  for (Side* side : sides()) side->endpoint().Settle(kLineStallMs);
  try {
    FlushAll();
  } catch (const platform::ProgramEnd&) {
  }
  console_host_.Close(why);
  // Puts the terminals and descriptors back and lets go of both sides.
  for (Side* side : sides()) side->endpoint().Release(kLineStallMs);
  tones_.reset();
  local_.reset();
  remote_.reset();
  if (signal_fd_ >= 0) {
    waiter_->Unwatch(signal_fd_);
    RemoveSignalPipe();
    signal_fd_ = -1;
  }
  if (write_back) throw *write_back;
}

void DoorKit::Impl::OpenConsoleSocket() {
  if (!local_)
    local_ = std::make_unique<Side>(std::make_unique<NoConsoleEndpoint>(), true, &status_);
  local_->set_texts(texts_);
  console_host_.Open(settings_, node_, *local_);
}

DoorKit::DoorKit(KitOptions options, platform::Clock& clock)
    : impl_(std::make_unique<Impl>(std::move(options), clock, nullptr)) {}

DoorKit::DoorKit(KitOptions options, std::unique_ptr<Endpoint> local,
                 std::unique_ptr<Endpoint> remote, platform::Clock& clock)
    : DoorKit(std::move(options), std::move(local), std::move(remote), clock, nullptr) {}

DoorKit::DoorKit(KitOptions options, std::unique_ptr<Endpoint> local,
                 std::unique_ptr<Endpoint> remote, platform::Clock& clock,
                 std::unique_ptr<Waiter> waiter)
    : impl_(std::make_unique<Impl>(std::move(options), clock, std::move(waiter))) {
  impl_->SetEndpoints(std::move(local), std::move(remote));
  impl_->lines_given_ = true;
}

DoorKit::~DoorKit() {
  try {
    impl_->Close(0, {});
  } catch (...) {
  }
}

void DoorKit::DoorOpen() { impl_->Open(); }
void DoorKit::DoorClose(int exit_code, std::string_view why) { impl_->Close(exit_code, why); }
const std::string& DoorKit::DoorProgramDir() const { return impl_->program_dir_; }
bool DoorKit::DoorIsOpen() const { return impl_->opened_ && !impl_->closed_; }
bool DoorKit::DoorHomeGiven() const { return !impl_->options_.home.empty(); }
bool DoorKit::DoorMayWaitForConsole() const {
  if (impl_->lines_given_) return false;
  return !platform::UniqueFd(::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC)).valid();
}
void DoorKit::DoorSystemLog(std::string_view text) { impl_->SystemLog(text); }
bool DoorKit::DoorInPagingHours() { return InPagingHours(impl_->settings_, impl_->clock_.Now()); }
DoorUserInfo& DoorKit::DoorUser() { return impl_->user_; }
int DoorKit::DoorMinutesLeft() const { return static_cast<int>(impl_->MsLeft() / 60000); }
const HotKeyTable& DoorKit::DoorHotKeys() const { return impl_->hotkeys_; }

void DoorKit::SetHotKey(int scan, HotKeyProc proc) { impl_->hotkeys_.Set(scan, std::move(proc)); }
platform::Screen& DoorKit::screen() { return impl_->screen_; }
platform::Clock& DoorKit::clock() { return impl_->clock_; }
void DoorKit::SetToneSink(std::shared_ptr<ToneSink> sink) { impl_->tones_ = std::move(sink); }
bool DoorKit::ToneMuted() const { return impl_->muted_; }
void DoorKit::DoorPageReason(std::string_view reason) {
  impl_->console_host_.set_page_reason(reason);
}
void DoorKit::DoorAlertAndWait(std::string_view text, int max_ms) {
  Impl& k = *impl_;
  if (!k.console_host_.StartAlert(k.settings_, k.node_, text)) return;
  const int64_t until = k.Now() + max_ms;
  while (k.console_host_.alerts_running() > 0 && k.Now() < until) DoorDelay(50);
}
const KitSettings& DoorKit::DoorSettings() const { return impl_->settings_; }
const platform::Texts& DoorKit::DoorTexts() const { return impl_->texts_; }
int DoorKit::DoorNode() const { return impl_->node_; }
void DoorKit::DoorInChat(bool in_chat) {
  impl_->console_host_.SetActivity(in_chat ? ConsoleStatus::State::kChat
                                           : ConsoleStatus::State::kOther);
}

}  // namespace kit
