// The kit's settings: RADU.INI in the program directory, an INI file the
// sysop writes by hand.
//
//   [bbs]     node = 1, system_log = SYSTEM.LOG, system_dir = /bbs/
//   [paging]  mode = always | never | hours, page_time = 30 (seconds),
//             sunday ... saturday = HH:MM-HH:MM (with mode = hours)
//   [caller]  charset = auto | cp437 | utf8 (auto: the caller's terminal is
//             asked, charset_default = cp437 | utf8 when it does not answer),
//             charset_avatar = cp437 | utf8 | auto (for callers in AVATAR,
//             who get cp437 whatever charset says: DOS terminals know no
//             UTF-8),
//             inactivity = 300 (seconds, 0 = off),
//             emulation = auto | ascii | ansi | avatar (auto: as the drop
//             file says),
//             telnet = auto | yes | no (whether the caller's line speaks
//             telnet; auto: when it is a socket),
//             input_rate = 300 (bytes a second the caller's line is read at)
//   [console] dir = console, allow_users = sam anna, allow_group = sysops
//   [paging]  alert_command = notify-send Page (run when a page starts),
//             alert_timeout = 60 (seconds it may run before it is ended),
//             message = off | on (a page the sysop did not take ends with
//             a message the caller may leave), messages = MESSAGES.TXT,
//             max_pages = 0 (pages per call, 0 = any), cooldown = 0
//             (minutes before the same caller pages again, 0 = none),
//             limits_file = PAGING.DAT (what the two limits count)
//   [status]  dir = (where node<N>.json is kept; default: the program
//             directory), command = (run with each new status on stdin),
//             timeout = 10 (seconds it may run before it is ended)
//   [web]     token_file = /srv/bbs/web.token, cert = /etc/ssl/bbs.pem,
//             key = /etc/ssl/bbs.key, url = https://bbs.example.org/sysop/,
//             login_days = 30 (how long a paired browser stays paired
//             after it was last seen) (the web console's: konverso --web)
//
// Relative paths are taken from the program directory. A key the kit does not
// know or a value it cannot use gives one warning (what it takes, the
// nearest known name for a typo) and keeps the default.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "door/bbs/door_user_info.h"
#include "platform/charset.h"
#include "platform/clock.h"

namespace kit {

enum class PagingMode { kAlways, kNever, kHours };

// Telnet on the caller's line, whatever kind of line it is: a BBS that
// hands over its telnet connection itself gives a socket, one that relays
// the caller (through pipes, a pseudo-terminal, a socket pair or a
// connection the door makes) may speak telnet itself and pass plain bytes.
// kAuto: telnet on a socket (stdin, an inherited handle, --listen,
// --connect), none on pipes and terminals.
enum class LineTelnet { kAuto, kYes, kNo };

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
  // A caller in AVATAR: CP437, whatever `charset` says, unless
  // charset_avatar names one (auto: asked as with charset = auto).
  platform::Charset avatar_charset = platform::Charset::kCp437;
  bool avatar_charset_auto = false;
  int inactivity = 300;  // seconds, 0 = off
  // Bytes a second the caller's line is read at, at most; what comes faster
  // waits in the kernel (a second's worth is read at once: a paste).
  int input_rate = 300;
  bool emulation_auto = true;
  Emulation emulation = Emulation::kAnsi;  // when not auto
  LineTelnet telnet = LineTelnet::kAuto;
  // Where a door without a console of its own listens for one: by default
  // `console` in the program directory (console_dir.h).
  std::string console_dir;
  std::vector<std::string> console_users;  // names or uids besides the door's own and root
  std::string console_group;               // a group name or gid, empty for none
  std::string alert_command;               // words, run without a shell
  int alert_timeout = 60;                  // seconds
  // A message when the sysop did not take the page, and where they go.
  bool page_message = false;
  std::string messages_file;  // a POSIX path
  std::string texts_file;     // [texts] file, a POSIX path; empty: the built-in texts
  // Limits on paging: pages per call (0: any) and minutes between two
  // pages of one caller (0: none), counted in limits_file.
  int max_pages = 0;
  int page_cooldown = 0;
  std::string page_limits_file;  // a POSIX path
  // The node's status: the directory of node<N>.json, the command that
  // hears of each change, and how long it may run.
  std::string status_dir;  // with its trailing separator
  std::string status_command;
  int status_timeout = 10;  // seconds
  // The web console: where its token is kept (empty: web.token in the
  // program directory), its TLS certificate and key (both or neither), the
  // address the sysop opens when a proxy stands in front of it (empty: the
  // address it listens on), and the days a paired browser stays paired
  // after it was last seen.
  std::string web_token_file;
  std::string web_cert;
  std::string web_key;
  std::string web_url;
  int web_login_days = 30;
};

// The defaults for a program directory (with its trailing separator).
KitSettings DefaultSettings(const std::string& program_dir);

// Reads RADU.INI from the program directory. A missing file gives the
// defaults and no warning; each problem adds one line to *warnings.
KitSettings ReadSettings(const std::string& program_dir, std::vector<std::string>* warnings);
// The same from text (for tests and for the reader above).
KitSettings ParseSettings(const std::string& text, const std::string& program_dir,
                          std::vector<std::string>* warnings);

// The charset a caller in `emulation` starts with, and whether the caller's
// terminal is asked (charset = auto; a caller in ASCII never is).
struct CharsetChoice {
  platform::Charset charset;
  bool ask;
};
CharsetChoice ChooseCharset(const KitSettings& settings, Emulation emulation);

// What in [caller] contradicts the emulations the callers can have, as
// warnings (for konverso --check): UTF-8 named for AVATAR callers, or a
// charset that no caller gets because every caller is in AVATAR.
std::vector<std::string> CharsetConflicts(const KitSettings& settings);

// True when the BBS takes pages at `now`: always; never; or with paging
// hours strictly after today's start and strictly before today's end, where
// an end not later than the start runs the window over midnight.
bool InPagingHours(const KitSettings& settings, const platform::LocalTime& now);

}  // namespace kit
