// The inside of DoorKit, shared by the kit's source files: the screen, one
// side per endpoint, and the kit's parts, each with its own state: the key
// queue, the status line, the watchdogs, the wait and the console host.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "door/bbs/drop_file.h"
#include "door/bbs/kit_settings.h"
#include "door/bbs/tone_sink.h"
#include "door/kit/chat_stream.h"
#include "door/kit/console_host.h"
#include "door/kit/door_kit.h"
#include "door/kit/key_queue.h"
#include "door/kit/node_status.h"
#include "door/kit/side.h"
#include "door/kit/status_line.h"
#include "door/kit/waiter.h"
#include "door/kit/watchdogs.h"
#include "platform/screen.h"

namespace kit {

inline constexpr int kFlushIntervalMs = 20;
// The longest the door's end waits for the status command to hear of it.
inline constexpr int kStatusEndMs = 2000;

class DoorKit::Impl {
 public:
  Impl(KitOptions options, platform::Clock& clock, std::unique_ptr<Waiter> waiter);
  ~Impl();

  void SetEndpoints(std::unique_ptr<Endpoint> local, std::unique_ptr<Endpoint> remote);

  // --- the event loop (event_loop.cc)
  // One wait for input: returns when something arrived, a timer fell due or
  // `timeout_ms` passed (-1: the door sets no limit; 0: only a look).
  void Poll(int64_t timeout_ms);
  // Looks at both sides without waiting (after every output operation).
  void CheckNow();
  // Takes decoded keys into the queue, running hot keys on the way.
  void ProcessIntake();
  // A key that runs a procedure of the kit or of the door instead of
  // reaching the door.
  bool IsHotKey(const QueuedKey& k) const;
  void RunHook(uint8_t scan);
  // Brings both terminals up to date now / when the last frame is 20 ms old.
  void FlushAll();
  // The consoles that watch the sysop's side, brought up to date with it.
  void FlushWatchers();
  void FlushIfDue();
  void AfterOutput();
  // Ends the door the kit's own way: logs why and throws ProgramEnd.
  [[noreturn]] void EndByKit(const std::string& why, int exit_code = 0);
  void Timers();
  int64_t NextDeadline() const;
  int64_t Now() const { return clock_.MonotonicMs(); }

  // --- keys (kit_input.cc)
  char ReadKey();

  // --- the kit's own keys and the caller's time (kit_keys.cc)
  void InstallKitKeys();
  void StatusKey(uint8_t scan);
  void AddMinutes(int minutes);
  int64_t MsLeft() const;
  void Warn(platform::Text id);
  // The kit's keys the status line names: those still in the table.
  const std::string& KitKeyHelp() const;
  mutable std::string key_help_;
  mutable uint64_t key_help_as_of_ = 0;
  mutable bool key_help_known_ = false;
  // The slot that holds the kit's procedure installed in `home` now (the
  // door may replace it, or move it to another key), or -1.
  int SlotOfKitProc(int home) const;

  // --- the sysop's console over the node's socket, for a door without a
  // console of its own (console_host.h)
  // The sysop's side is kept from the start, socket or not, so that a
  // console that attaches once the door can listen sees it all.
  void OpenConsoleSocket();
  // The page tune's tones: to the attached console, else to the tone sink.
  void PlayTone(int hz, int ms);
  void SilenceTones();

  // --- output helpers (kit_output.cc)
  void WriteBytes(std::string_view text);

  // --- open and close (door_kit.cc)
  void Open();
  void Close(int exit_code, std::string_view why);
  void SystemLog(std::string_view text);
  // The caller's side in the emulation Open() took from RADU.INI or else
  // the drop file (the status line shows it).
  void ChooseEmulation();
  // A caller's window that the client says is smaller than the screen gets
  // a notice on its top row for a while; the door goes on.
  void CheckCallerSize(Side& side);
  static constexpr int kSizeNoticeMs = 10 * 1000;
  int caller_cols_ = 0, caller_rows_ = 0;

  std::vector<Side*> sides() {
    std::vector<Side*> v;
    if (local_) v.push_back(local_.get());
    if (remote_) v.push_back(remote_.get());
    return v;
  }

  KitOptions options_;
  platform::Clock& clock_;
  platform::Screen screen_;
  std::unique_ptr<Side> local_;
  std::unique_ptr<Side> remote_;
  std::unique_ptr<Waiter> waiter_;
  Waiter::ReadSide read_side_;
  std::vector<Side*> waiting_sides_;  // Poll()'s, kept for its room
  int signal_fd_ = -1;

  KeyQueue keys_;
  std::vector<platform::Key> read_keys_;  // one read's keys; its room kept from read to read
  StatusLine status_;
  Watchdogs watchdogs_;

  HotKeyTable hotkeys_;

  DoorUserInfo user_;
  DropFile drop_;
  KitSettings settings_;
  platform::Texts texts_;
  std::string program_dir_;
  std::string start_dir_;
  int node_ = 1;

  std::shared_ptr<ToneSink> tones_;
  bool muted_ = false;

  int64_t last_flush_ms_ = 0;

  bool lines_given_ = false;  // a test gave the endpoints: no lines to open
  bool opened_ = false;
  bool closed_ = false;
  bool end_logged_ = false;

  // After the waiter and the user record it reads.
  ConsoleHost console_host_;
  // The node's status file and command (node_status.h), from what the
  // console host knows of the door's doings.
  NodeStatusKeeper node_status_;
  uint64_t status_version_ = UINT64_MAX;  // the console host's activity last looked at
  NodeStatus CurrentStatus() const;
  void UpdateNodeStatus();

  // The chat as lines and its readers: the plain caller's line, the
  // console host (kit_output.cc).
  void ReadChatEvent(const ChatEvent& event);
  ChatStream chat_lines_{[this](const ChatEvent& event) { ReadChatEvent(event); }};
  bool chat_on_ = false;  // kStart said, kEnd not yet
};

}  // namespace kit
