// DoorKit: the door kit. It stands between the door and the BBS: it reads
// the drop file, serves the caller's line and the sysop's console, keeps one
// 80x25 Screen that both parties see alike, delivers keys from both sides,
// runs the sysop's hot keys and keeps the BBS system log.
//
// Every output operation changes the Screen; the endpoints' renderers bring
// both terminals up to date before every wait for input, after a file display,
// in delays and at least every 20 ms during long output.
//
// How the door ends. Every Door* operation that writes, reads, waits or
// displays also looks at both lines and runs the sysop's hot keys, so any of
// them can end the door: carrier lost, the caller's time up, inactivity, the
// sysop's Alt-Q or Alt-H, SIGTERM, SIGHUP or SIGINT. Each of these logs its
// reason in the system log and throws platform::ProgramEnd with the exit
// code (0 for every end the kit makes itself) from inside that call; a hot
// key of the door's may throw through it the same way. The door does not
// test for an end after each call: it lets the exception unwind to its
// main, which calls DoorClose() (the destructor does too) to write the
// drop file back and give the lines and terminals back. A file the kit
// cannot read or write is a platform::IoError (a ProgramEnd whose exit code
// is the DOS error number); DoorOpen throws ProgramEnd when the door cannot
// start, after saying why on stderr.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "door/attach/console_protocol.h"
#include "door/attach/endpoint.h"
#include "door/bbs/door_user_info.h"
#include "door/bbs/kit_options.h"
#include "door/bbs/kit_settings.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/program_end.h"
#include "platform/render.h"
#include "platform/screen.h"
#include "platform/texts.h"

namespace kit {

class ToneSink;
class Waiter;

inline constexpr int kHotKeySlots = 151;

// A procedure in a hot-key slot: any callable, or empty. The kit's own
// procedures carry the slot they were installed in as their tag, and keep
// it wherever the door copies them; the door's have none (-1). The status
// line names a kit key only while some slot still holds its procedure.
class HotKeyProc {
 public:
  HotKeyProc() = default;
  HotKeyProc(std::nullptr_t) {}  // NOLINT: `slot = nullptr` empties a slot
  template <typename F,
            typename = std::enable_if_t<std::is_invocable_v<F&> &&
                                        !std::is_same_v<std::decay_t<F>, HotKeyProc> &&
                                        !std::is_same_v<std::decay_t<F>, std::nullptr_t>>>
  HotKeyProc(F f) : fn_(std::move(f)) {}  // NOLINT: slots take lambdas as std::function does
  // The kit's procedure for the key `home`.
  static HotKeyProc Kit(int home, std::function<void()> fn) {
    HotKeyProc p(std::move(fn));
    p.tag_ = home;
    return p;
  }

  explicit operator bool() const { return static_cast<bool>(fn_); }
  void operator()() const { fn_(); }
  // The slot the kit installed this procedure in; -1 for the door's own.
  int kit_tag() const { return fn_ ? tag_ : -1; }

 private:
  std::function<void()> fn_;
  int tag_ = -1;
};

// The kit's table `DoorHotKeys`: a procedure (or none) for each slot, by
// scan code. A slot changes only through Set, which counts the table's
// version: what was read from the table holds while the version stays.
class HotKeyTable {
 public:
  const HotKeyProc& operator[](int slot) const { return slots_.at(static_cast<size_t>(slot)); }
  void Set(int slot, HotKeyProc proc) {
    slots_.at(static_cast<size_t>(slot)) = std::move(proc);
    ++version_;
  }
  uint64_t version() const { return version_; }

 private:
  std::array<HotKeyProc, kHotKeySlots> slots_;
  uint64_t version_ = 0;
};

class DoorKit {
 public:
  // The real kit: endpoints from the options.
  explicit DoorKit(KitOptions options, platform::Clock& clock = platform::SystemClock());
  // For tests: given endpoints (either may be null: no such side), waited
  // on through their descriptors or through `waiter`.
  DoorKit(KitOptions options, std::unique_ptr<Endpoint> local, std::unique_ptr<Endpoint> remote,
          platform::Clock& clock);
  DoorKit(KitOptions options, std::unique_ptr<Endpoint> local, std::unique_ptr<Endpoint> remote,
          platform::Clock& clock, std::unique_ptr<Waiter> waiter);
  ~DoorKit();

  // --- start and end
  // Reads the drop file and RADU.INI, opens the caller's line, ends with a
  // cleared screen. When the door cannot be opened it says so on the console
  // and on stderr and throws ProgramEnd (see the top of this file).
  void DoorOpen();
  // Writes the drop file back, releases the line, restores the terminals.
  // Runs on every end; a second call does nothing. A non-zero exit code
  // records the failure in the system log.
  void DoorClose(int exit_code = 0, std::string_view why = {});
  // The program directory with its trailing separator.
  const std::string& DoorProgramDir() const;
  // Between DoorOpen and DoorClose.
  bool DoorIsOpen() const;
  // Whether --home named it (else it is the program's own directory).
  bool DoorHomeGiven() const;
  // Whether the door may have to wait for a console in the console
  // directory: it opens its own lines and has no terminal of its own.
  bool DoorMayWaitForConsole() const;
  // Appends "HH:MM:SS [node] text" and CR LF to the BBS system log.
  void DoorSystemLog(std::string_view text);

  // --- output, on both screens
  void DoorClearScreen();
  void DoorWrite(std::string_view text);      // bytes as glyphs, nothing interpreted
  void DoorWriteLine(std::string_view text);  // text, then CR LF
  void DoorGotoXY(int x, int y);
  void DoorTextColor(int color);       // 0..15
  void DoorTextBackground(int color);  // 0..7
  void DoorRepeatChar(char ch, int count);
  // Shows an ANSI file (up to Ctrl-Z) on both screens; a missing file shows
  // nothing; the file runs through without page pauses. A waiting key of
  // `stop_keys` stops it: returns that key, or 0.
  char DoorDisplayFile(std::string_view name, std::string_view stop_keys = {});
  // Sends the whole screen to the caller again.
  void DoorRepaintRemote();
  // Text on the sysop's screen only. The caller's terminal keeps showing what
  // it showed; the local console shows the text over the shared screen until
  // the next full redraw of that area.
  void DoorLocalWrite(std::string_view text);

  // --- the chat as lines (chat_stream.h), beside the screen. Its readers:
  // a caller in plain text (no cursor control: emulation ASCII), whose
  // terminal gets no screen and follows the chat and the door's prompts as
  // lines, and an attached console that asked for lines.
  bool CallerPlain() const;
  // A key of the chat (or of a field) as typed by `speaker`, whose name is
  // `name` (empty: none).
  void ChatKey(ChatEvent::Speaker speaker, std::string_view name, char key);
  // The chat shows `shown` instead of the last `cells` cells `speaker` typed
  // (a replaced word).
  void ChatReplace(ChatEvent::Speaker speaker, std::string_view name, int cells,
                   std::string_view shown);
  // kStart (`text`: the sysop's name), kEnd, kPage (the reason), kPageEnd
  // (the outcome), kPicture (its name). A chat that is still on when the
  // door closes is said to end then.
  void ChatSay(ChatEvent::Kind kind, std::string_view text = {});
  // A line of text of its own (CP437).
  void CallerLine(std::string_view text);
  // The rows of the screen that hold words (a prompt in a picture), as
  // lines of their own.
  void CallerScreenText();

  // --- input
  // Waits for the next key from either side; an extended key arrives as 0
  // and, on the next call, its scan code. DoorLastKeyLocal() tells the side.
  char DoorReadKey();
  bool DoorLastKeyLocal() const;
  // Reads and drops, on both sides, every key that arrived while the door
  // handled the key it read last; the keys that had already arrived when it
  // read that key (one paste, one network packet) stay, in order.
  void DoorFlushInput();
  // Reads a line at the cursor from either side, echoed; Enter ends it. At
  // most max_chars are taken.
  std::string DoorReadLine(size_t max_chars = 255);
  // An input field at the cursor, `width` cells wide: shows `text` and fills
  // the rest with `fill`; takes allowed characters up to the width, BS takes
  // one back; ends on a key of `exit_keys` and returns it (the Up and Down
  // arrows are reported as 1 and 2). `text` keeps what was typed.
  uint8_t DoorInputField(std::string& text, int width, const std::bitset<256>& allowed,
                         const std::bitset<256>& exit_keys, char fill);
  // Waits ms milliseconds while the kit keeps watching both sides.
  void DoorDelay(int ms);
  // Waits at most ms milliseconds, ended early by a key the sysop types
  // meanwhile (left waiting for the next read). True when a key ended it.
  bool DoorDelayUntilLocalKey(int ms);

  // --- paging
  bool DoorInPagingHours();
  // Plays the page tune until a counted key or the page time; returns the key
  // or 0.
  char DoorPlayPageTune(std::string_view sysop_keys, std::string_view caller_keys,
                        std::string_view tune_file);

  // --- what the door is doing, for the sysop's consoles that list the doors
  // and wait for pages (konverso --console)
  // The reason (CP437) of the page that the next DoorPlayPageTune plays for;
  // that tune is the page: the node shows as paging and the page alert runs.
  void DoorPageReason(std::string_view reason);
  // The chat runs from now on (true) or has ended.
  void DoorInChat(bool in_chat);
  // Runs the page alert once more with `text` (CP437) as its reason (a
  // message the caller left) and waits until it has ended, at most
  // `max_ms`: the door ends next, and ends what still runs of it.
  void DoorAlertAndWait(std::string_view text, int max_ms);

  // --- the door's data
  // The caller as the drop file gives it. Its minutes_left is where the
  // kit's count starts at DoorOpen; from then on DoorMinutesLeft() tells.
  DoorUserInfo& DoorUser();
  // The caller's time left in whole minutes, with what the sysop gave or took.
  int DoorMinutesLeft() const;
  // RADU.INI as DoorOpen read it, and the node the door runs on.
  const KitSettings& DoorSettings() const;
  int DoorNode() const;
  // The texts people read: those of RADU.INI's [texts] file as DoorOpen
  // read it (its problems are lines in the system log), else the built-in.
  const platform::Texts& DoorTexts() const;
  // Procedures run on the sysop's extended keys, by scan code. The kit's own
  // are installed at construction.
  const HotKeyTable& DoorHotKeys() const;
  // Puts `proc` into the slot `scan` (nullptr empties it).
  void SetHotKey(int scan, HotKeyProc proc);

  // --- for tests and the kit's own parts
  platform::Screen& screen();
  platform::Clock& clock();
  // Where the page tune sounds (the default: the sound card, else the bell
  // on the sysop's terminal).
  void SetToneSink(std::shared_ptr<ToneSink> sink);
  // Whether the sysop muted the tones (the kit's F9).
  bool ToneMuted() const;

 private:
  // The kit's inside (kit_impl.h), shared by the kit's own source files.
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kit
