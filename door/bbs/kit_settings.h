// The kit's settings: RADU.INI in the program directory, an INI file the
// sysop writes by hand.
//
//   [bbs]     node = 1, system_log = SYSTEM.LOG, system_dir = /bbs/
//   [paging]  mode = always | never | hours, page_time = 30 (seconds),
//             sunday ... saturday = HH:MM-HH:MM (with mode = hours)
//   [caller]  charset = auto | cp437 | utf8 (auto: the caller's terminal is
//             asked, charset_default = cp437 | utf8 when it does not answer),
//             inactivity = 300 (seconds, 0 = off),
//             emulation = auto | ascii | ansi | avatar (auto: as the drop
//             file says),
//             telnet = auto | yes | no (whether the caller on stdio speaks
//             telnet; auto: when stdin is a socket),
//             input_rate = 300 (bytes a second the caller's line is read at)
//   [console] dir = /run/konverso, allow_users = sam anna, allow_group = sysops
//   [paging]  alert_command = notify-send Page (run when a page starts),
//             alert_timeout = 60 (seconds it may run before it is ended)
//   [web]     token_file = /srv/bbs/web.token, cert = /etc/ssl/bbs.pem,
//             key = /etc/ssl/bbs.key, url = https://bbs.example.org/sysop/
//             (the web console's: konverso --web)
//
// Relative paths are taken from the program directory. A key the kit does not
// know or a value it cannot use gives one warning and keeps the default.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "door/bbs/door_user_info.h"
#include "platform/charset.h"
#include "platform/clock.h"

namespace kit {

enum class PagingMode { kAlways, kNever, kHours };

// Telnet on a caller given on stdio: a BBS that hands over its telnet
// connection itself gives a socket, one that relays the caller through
// pipes or a pseudo-terminal speaks telnet itself and passes plain bytes.
enum class StdioTelnet { kAuto, kYes, kNo };

struct PagingWindow {
  bool set = false;
  int start = 0;  // minutes after midnight
  int end = 0;
};

struct KitSettings {
  std::string file;  // the RADU.INI read (a POSIX path), empty when there was none
  int node = 1;
  std::string system_log;  // a POSIX path
  std::string system_dir;  // with its trailing separator
  PagingMode paging = PagingMode::kAlways;
  std::array<PagingWindow, 7> hours{};                    // by weekday, 0 = Sunday
  int page_time = 30;                                     // seconds
  platform::Charset charset = platform::Charset::kCp437;  // with auto: the default
  bool charset_auto = false;
  int inactivity = 300;  // seconds, 0 = off
  // Bytes a second the caller's line is read at, at most; what comes faster
  // waits in the kernel (a second's worth is read at once: a paste).
  int input_rate = 300;
  bool emulation_auto = true;
  Emulation emulation = Emulation::kAnsi;  // when not auto
  StdioTelnet telnet = StdioTelnet::kAuto;
  // Where a door without a console of its own listens for one; empty: the
  // per-user default (console_dir.h).
  std::string console_dir;
  std::vector<std::string> console_users;  // names or uids besides the door's own and root
  std::string console_group;               // a group name or gid, empty for none
  std::string alert_command;               // words, run without a shell
  int alert_timeout = 60;                  // seconds
  // The web console: where its token is kept (empty: web.token in the
  // console directory), its TLS certificate and key (both or neither), and
  // the address the sysop opens when a proxy stands in front of it (empty:
  // the address it listens on).
  std::string web_token_file;
  std::string web_cert;
  std::string web_key;
  std::string web_url;
};

// The defaults for a program directory (with its trailing separator).
KitSettings DefaultSettings(const std::string& program_dir);

// Reads RADU.INI from the program directory. A missing file gives the
// defaults and no warning; each problem adds one line to *warnings.
KitSettings ReadSettings(const std::string& program_dir, std::vector<std::string>* warnings);
// The same from text (for tests and for the reader above).
KitSettings ParseSettings(const std::string& text, const std::string& program_dir,
                          std::vector<std::string>* warnings);

// True when the BBS takes pages at `now`: always; never; or with paging
// hours strictly after today's start and strictly before today's end, where
// an end not later than the start runs the window over midnight.
bool InPagingHours(const KitSettings& settings, const platform::LocalTime& now);

}  // namespace kit
