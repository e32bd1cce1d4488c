// What the door checks of its program directory before it opens the door,
// so that a mistake in the installation stops it before it takes a caller
// (who would only see the line close) and before it writes anything: the
// program directory itself, and every place the door writes (the system
// log, the chat log, the counters' directory, where the counters file is
// replaced through a new file, and the console directory when the door
// has no terminal of its own). konverso --check runs the same checks, and
// those of the companions' places, for the door's user.
//
// A fix never changes the owner or the mode of a directory that is not the
// program directory's or in it: those are the system's or another
// program's (/run, /var/log). For such a place the fix is another name in
// the setting that gives it, or a directory of the door's own made there.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "door/bbs/kit_settings.h"
#include "door/core/door_state.h"

namespace door {

struct HomeFinding {
  enum Level { kOk, kWarning, kError };
  Level level = kOk;
  std::string text;   // one line: what was found, and for a problem its fix
  int exit_code = 0;  // the DOS error number of an error
};

// Whose access the checks judge and whom the fixes name: the door's user.
// When it is not the one who runs the check, access is read from the
// modes (owner, group, others) for that user and its groups.
struct CheckView {
  uid_t uid = 0;
  std::vector<gid_t> groups;  // its primary group first
  std::string name;
  std::string program_dir;  // with its trailing separator
};

// Whether the view's user may `mode` (R_OK, W_OK, X_OK) the path; false
// with *err (errno-style) when not.
bool ViewMay(const CheckView& view, const std::string& path, int mode, int* err);

// The view of the effective user, who runs the check.
CheckView OwnView(const std::string& program_dir);
// The view of user `uid` (its groups from the user database).
CheckView ViewOf(uid_t uid, const std::string& program_dir);

// A place a program writes, with the setting that names it.
struct WritePlace {
  enum Kind {
    kAppended,  // a file appended to, or made when it is missing
    kReplaced,  // a file replaced through a new one beside it: its directory is written
    kMadeDir,   // a directory the program makes when it is missing
  };
  Kind kind = kAppended;
  std::string path;     // absolute
  std::string what;     // "the chat log", "tallier's statistics screen"
  std::string setting;  // where the name is given: "LOGFILE of KONVERSO.CFG"
  // The fix when the place cannot be made and its directory is not the
  // program directory's; empty: another name in `setting`.
  std::string fix_elsewhere;
};

// The places the door writes for its RADU.INI settings and its
// KONVERSO.CFG (null when that cannot be read).
std::vector<WritePlace> DoorWritePlaces(const kit::KitSettings& settings, const DoorConfig* config);

// One finding per place, except that one directory that several files
// cannot be made in is one finding that names them all.
std::vector<HomeFinding> CheckPlaces(const CheckView& view, const std::vector<WritePlace>& places);

// The console directory of `settings` for a door that waits for a console
// there: there and the door's user's, or made by the door (then it is
// added to *places, for CheckPlaces).
std::vector<HomeFinding> CheckConsoleDir(const CheckView& view, const kit::KitSettings& settings,
                                         std::vector<WritePlace>* places);

// The checks of the places the door writes, as the effective user, for a
// program directory (with its trailing separator), its RADU.INI settings
// and its KONVERSO.CFG (null when that cannot be read). `need_console_dir`:
// the door will wait for a console in the console directory.
std::vector<HomeFinding> CheckWritePlaces(const std::string& program_dir,
                                          const kit::KitSettings& settings,
                                          const DoorConfig* config, bool need_console_dir);

// The door's check before DoorOpen. Without --home, a directory of the
// program that holds no KONVERSO.CFG is no program directory (an installed
// door in /usr/bin): the run stops there. Otherwise the first error of
// CheckWritePlaces stops it. A stop is said on stderr and to syslog and
// throws platform::ProgramEnd with the error's DOS number.
void CheckHomeBeforeOpen(const std::string& program_dir, bool home_given, bool need_console_dir);

}  // namespace door
