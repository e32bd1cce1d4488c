// DoorKit: the door kit. It stands between the door and the BBS: it reads
// the drop file, serves the caller's line and the sysop's console, keeps one
// 80x25 Screen that both parties see alike, delivers keys from both sides,
// runs the sysop's hot keys and keeps the BBS system log.
//
// Every output operation changes the Screen; the endpoints' renderers bring
// both terminals up to date before every wait for input, after a file display,
// in delays and at least every 20 ms during long output.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/program_end.h"
#include "platform/render.h"
#include "platform/screen.h"

namespace kit {

// The caller and the connection, as the drop file gives them. Texts are
// CP437; what a drop file format lacks is empty or 0.
struct DoorUserInfo {
  std::string name;         // at most 35
  std::string handle;       // at most 35
  std::string voice_phone;  // at most 15
  std::string data_phone;   // at most 15
  uint16_t security_level = 0;
  int32_t calls = 0;
  std::string location;    // at most 25
  std::string birth_date;  // at most 8
  std::string last_date;   // at most 8, date of the last call
  int32_t credit = 0;
  std::string first_call_date;  // at most 8
  int32_t uploads_kb = 0;
  int32_t downloads_kb = 0;
  uint16_t baud = 0;
  std::string last_caller;  // at most 35, the BBS's previous caller
  int32_t minutes_left = 0;
  int node = 0;
  bool ansi = true;
};

// One side's terminal: the caller's line or the sysop's console. The kit
// polls both in one event loop. Implementations: stdio, socket (telnet),
// listening socket, the controlling terminal, and the scripted test pair.
class Endpoint {
 public:
  virtual ~Endpoint() = default;
  // A descriptor to poll for input, or -1 (scripted endpoints).
  virtual int fd() const = 0;
  // Reads what is there without waiting; returns the bytes (already free of
  // telnet commands). Sets *closed on EOF, hang-up or reset.
  virtual std::string Read(bool* closed) = 0;
  // Sends bytes (CP437 or UTF-8 as rendered); may keep what the line does not
  // take now, up to a bound.
  virtual void Write(std::string_view bytes) = 0;
  virtual platform::Charset charset() const = 0;

  // Output the line has not taken yet, and the descriptor to wait on until
  // it does; Drain() sends what it can without waiting.
  virtual size_t Pending() const { return 0; }
  virtual int out_fd() const { return -1; }
  virtual void Drain() {}
  // True once after output was dropped because the line fell too far
  // behind: the kit then repaints that side from scratch.
  virtual bool TakeDropped() { return false; }
  // The terminal's size; 0 when not known.
  virtual int rows() const { return 0; }
  virtual int cols() const { return 0; }
  // Hangs up (the sysop's hang-up key); the next Read reports it closed.
  virtual void HangUp() {}
};

class ToneSink;

using HotKeyProc = std::function<void()>;
inline constexpr int kHotKeySlots = 151;

// How the door was started: the kit's options from the command line.
struct KitOptions {
  std::string home;      // --home DIR: program directory (default: the executable's)
  std::string dropfile;  // --dropfile FILE
  enum class Line { kAuto, kStdio, kSocket, kListen, kLocal } line = Line::kAuto;
  int socket_fd = -1;  // --socket FD
  std::string listen;  // --listen [HOST:]PORT
  int node = 0;        // --node N (0: from the drop file or RADU.INI)
  // --charset cp437|utf8: the caller's character set (default: RADU.INI)
  enum class CallerCharset { kDefault, kCp437, kUtf8 } charset = CallerCharset::kDefault;
};

// Splits argv into the kit's options and the door's own arguments (in
// order). A bad kit option throws ProgramEnd with a usage line.
KitOptions ParseKitOptions(int argc, char** argv, std::vector<std::string>* door_args);

class DoorKit {
 public:
  // The real kit: endpoints from the options.
  explicit DoorKit(KitOptions options, platform::Clock& clock = platform::SystemClock());
  // For tests: given endpoints (either may be null: no such side).
  DoorKit(KitOptions options, std::unique_ptr<Endpoint> local, std::unique_ptr<Endpoint> remote,
          platform::Clock& clock);
  ~DoorKit();

  // --- start and end
  // Reads the drop file and RADU.INI, opens the caller's line, ends with a
  // cleared screen. When the door cannot be opened it says so on the console
  // and on stderr and throws ProgramEnd.
  void DoorOpen();
  // Writes the drop file back, releases the line, restores the terminals.
  // Runs on every end; a second call does nothing. A non-zero exit code
  // records the failure in the system log.
  void DoorClose(int exit_code = 0, std::string_view why = {});
  // The program directory with its trailing separator.
  const std::string& DoorProgramDir() const;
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
  // nothing. The stop keys and paging are accepted as the door passes them.
  // Returns the key that stopped it, or 0.
  char DoorDisplayFile(std::string_view name, std::string_view stop_keys = {}, bool paging = false);
  // Sends the whole screen to the caller again.
  void DoorRepaintRemote();
  // Text on the sysop's screen only. The caller's terminal keeps showing what
  // it showed; the local console shows the text over the shared screen until
  // the next full redraw of that area.
  void DoorLocalWrite(std::string_view text);

  // --- input
  // Waits for the next key from either side; an extended key arrives as 0
  // and, on the next call, its scan code. DoorLastKeyLocal() tells the side.
  char DoorReadKey();
  bool DoorLastKeyLocal() const;
  // Reads and drops every key that is waiting on either side.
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

  // --- paging
  bool DoorInPagingHours();
  // Plays the page tune until a counted key or the page time; returns the key
  // or 0.
  char DoorPlayPageTune(std::string_view sysop_keys, std::string_view caller_keys,
                        std::string_view tune_file);

  // --- the door's data
  DoorUserInfo& DoorUser();
  // Procedures run on the sysop's extended keys, by scan code. The kit's own
  // are installed at construction.
  std::array<HotKeyProc, kHotKeySlots>& DoorHotKeys();

  // --- for tests and the kit's own parts
  platform::Screen& screen();
  platform::Clock& clock();
  // Where the page tune sounds (the default: the sound card, else the bell
  // on the sysop's terminal).
  void SetToneSink(std::shared_ptr<ToneSink> sink);
  // Whether the sysop muted the tones (the kit's F9).
  bool ToneMuted() const;

  // The kit's inside, for the kit's own source files.
  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace kit
