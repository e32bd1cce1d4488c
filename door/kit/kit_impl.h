// The inside of DoorKit, shared by the kit's source files: the screen, one
// side per endpoint, the key queues, the hot-key table and the watchdogs.
//
// Keys travel in two steps. What a side sends is decoded into `intake_` in
// arrival order; ProcessIntake() then takes keys one at a time, runs a
// sysop's hot key at the moment it comes up (the keys behind it are still in
// the intake, so the hook reads them in order) and queues every other key in
// `keys_`, where the door's reads find it.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "door/kit/door_kit.h"
#include "door/kit/drop_file.h"
#include "door/kit/kit_settings.h"
#include "door/kit/tone_sink.h"
#include "platform/keys.h"
#include "platform/render.h"
#include "platform/screen.h"

namespace kit {

class ScriptedEndpoint;
class TestScript;

inline constexpr int kEscTimeoutLocalMs = 50;
inline constexpr int kEscTimeoutRemoteMs = 150;
inline constexpr int kFlushIntervalMs = 20;
// Keys beyond this many waiting are dropped, as a full keyboard buffer does;
// a pasted megabyte must not grow memory without end.
inline constexpr size_t kMaxQueuedKeys = 4096;
// A side whose line has this much unsent output gets no new frame until it
// drains; its renderer keeps the difference meanwhile.
inline constexpr size_t kOutputHighWater = 16 * 1024;

struct QueuedKey {
  platform::Key key;
  bool local = false;
};

// Cells shown over one side's view of the shared screen. Each cell lasts
// while the shared screen still has, at that place, what it had when the
// overlay was made, and (when set) until its expiry time.
struct Overlay {
  struct Item {
    int x, y;
    platform::Cell cell;
    platform::Cell base;
  };
  std::vector<Item> items;
  int64_t expires_ms = -1;
};

struct Side {
  Side(std::unique_ptr<Endpoint> ep, bool is_local);
  std::unique_ptr<Endpoint> endpoint;
  platform::Renderer renderer;
  platform::KeyDecoder decoder;
  bool local;
  bool closed = false;
  int64_t esc_deadline_ms = -1;  // while the decoder holds what may become a sequence
  std::vector<Overlay> overlays;
  ScriptedEndpoint* scripted = nullptr;
};

class DoorKit::Impl {
 public:
  Impl(KitOptions options, platform::Clock& clock);
  ~Impl();

  void SetEndpoints(std::unique_ptr<Endpoint> local, std::unique_ptr<Endpoint> remote);

  // --- the event loop (event_loop.cc)
  // One wait for input: returns when something arrived, a timer fell due or
  // `timeout_ms` passed (-1: the door sets no limit).
  void Poll(int64_t timeout_ms);
  // Looks at both sides without waiting (after every output operation).
  void CheckNow();
  // Takes decoded keys into the queue, running hot keys on the way.
  void ProcessIntake();
  void RunHook(uint8_t scan);
  // Brings both terminals up to date now / when the last frame is 20 ms old.
  void FlushAll();
  void FlushIfDue();
  void AfterOutput();
  // Ends the door the kit's own way: logs why and throws ProgramEnd.
  [[noreturn]] void EndByKit(const std::string& why, int exit_code = 0);
  void Timers();
  int64_t NextDeadline() const;
  int64_t Now() const { return clock_.MonotonicMs(); }

  // --- keys (kit_input.cc)
  // The next queued key without waiting, the second half of an extended key
  // first; false when none.
  bool TakeKey(char* ch);
  char ReadKey();

  // --- the kit's own keys and the caller's time (kit_keys.cc)
  void InstallKitKeys();
  static bool IsStatusKey(uint8_t scan);
  void StatusKey(uint8_t scan);
  void AddMinutes(int minutes);
  int64_t MsLeft() const;
  void Warn(const std::string& text);

  // --- output helpers (kit_output.cc)
  platform::Screen Compose(Side& side);
  void AddOverlay(Side& side, int x, int y, std::string_view text, uint8_t attr,
                  int64_t expires_ms);
  void WriteBytes(std::string_view text);
  std::string StatusBytes(Side& side);

  // --- open and close (door_kit.cc)
  void Open();
  void Close(int exit_code, std::string_view why);
  void SystemLog(std::string_view text);
  std::string ProgramDirFromExe() const;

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
  std::shared_ptr<TestScript> script_;
  int signal_fd_ = -1;

  std::deque<QueuedKey> intake_;
  std::deque<QueuedKey> keys_;
  int pending_scan_ = -1;  // the scan code still to deliver after a 0
  bool pending_scan_local_ = false;
  bool last_local_ = false;

  std::array<HotKeyProc, kHotKeySlots> hotkeys_;
  // The type of each of the kit's own procedures, by the slot it was put in:
  // the status line names a kit key only while some slot still holds it.
  std::array<const std::type_info*, kHotKeySlots> kit_proc_types_{};
  bool in_hook_ = false;

  DoorUserInfo user_;
  DropFile drop_;
  KitSettings settings_;
  std::string program_dir_;
  std::string start_dir_;
  int node_ = 1;

  std::shared_ptr<ToneSink> tones_;
  bool muted_ = false;

  int64_t last_flush_ms_ = 0;
  int64_t time_end_ms_ = -1;  // the caller's time runs out; -1 before the door opens
  bool time_warned_ = false;
  int64_t last_activity_ms_ = 0;
  bool idle_warned_ = false;
  int status_page_ = 1;        // F1-F7; 0 when F10 hid it
  std::string status_prompt_;  // the Alt-S entry while it is open
  std::string status_drawn_;   // what the status rows show now

  bool too_small_shown_ = false;  // the console is below 80x25: a message instead of the door
  bool lines_given_ = false;      // a test gave the endpoints: no lines to open
  bool opened_ = false;
  bool closed_ = false;
  bool end_logged_ = false;
};

// The status line over rows 24 and 25 of a console of 25 or 26 rows.
void ComposeStatusRows(const DoorKit::Impl& kit, platform::Screen& view);
// True when `side` is the console and shows the status line over its view.
bool StatusOverView(const DoorKit::Impl& kit, const Side& side);

}  // namespace kit
