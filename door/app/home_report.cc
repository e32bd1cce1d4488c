/*
 * Tests a program directory without starting a chat and prints a line for each finding; the result
 * is 1 if an error was among them, else 0. RunHomeCheck leads through it: first the directory and
 * the view of the door's user, then the configuration files and the screens and tunes they name,
 * then RADU.INI with the places written to, the console, TLS, texts, commands and locale. One
 * Report takes all findings and counts the errors. It must get the view before the first file is
 * tested, and most screens are looked up only after KONVERSO.CFG was read, since their paths come
 * from it.
 */
#include "door/app/home_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include "door/app/home_view.h"
#include "door/app/tls_check.h"
#include "door/attach/console_access.h"
#include "door/bbs/command_trust.h"
#include "door/bbs/kit_settings.h"
#include "door/chat/templates.h"
#include "door/core/config.h"
#include "door/core/home_check.h"
#include "door/hotkeys/pictures.h"
#include "door/kit/door_kit.h"
#include "platform/charset.h"
#include "platform/cp437.h"
#include "platform/dosfs.h"
#include "platform/read_file.h"
#include "platform/text_encoding.h"
#include "platform/texts.h"

namespace door {
namespace {

using Level = HomeFinding::Level;

// Prints each finding at once and keeps only the number of errors, so the order of the calls is
// the order of the output.
class Report {
 public:
  explicit Report(bool utf8) : utf8_(utf8) {}
  void Add(Level level, const std::string& text) {
    // Indexed by the level's value: the order here must follow the order of HomeFinding's levels.
    static const char* const kTag[] = {"ok: ", "warning: ", "error: "};
    // The comparison adds 1 for an error and 0 for the rest, so warnings never change the exit
    // code.
    errors_ += level == HomeFinding::kError;
    // The line end is added after Shown, which would turn it into a question mark; a line break
    // inside a text becomes one, so a finding stays on one line.
    std::string line = std::string(kTag[level]) + Shown(text) + "\n";
    std::fputs(line.c_str(), stdout);
  }
  void Add(const HomeFinding& f) { Add(f.level, f.text); }
  int errors() const { return errors_; }
  // Keeps the address only: the view must live as long as findings are added. Until this is
  // called, OnlyTheDoorReads answers false.
  void SetView(const CheckView& view) { view_ = &view; }
  // A file the one who runs the check may not read but the door's user
  // may: said once as such, not as the door's problem.
  bool OnlyTheDoorReads(const std::string& what, const std::string& path, int err) {
    int unused = 0;
    // Only a refusal (EACCES, EPERM) met by another user than the door's counts here, and only if
    // the door's user may read the file. A missing file (ENOENT) gives false, and the caller
    // reports it himself.
    if (view_ == nullptr || view_->uid == ::geteuid() || (err != EACCES && err != EPERM) ||
        !ViewMay(*view_, path, R_OK, &unused))
      return false;
    Add(HomeFinding::kWarning, what + " " + path + " can be read by " + view_->name +
                                   ", not by the user who runs the check: what is in it is not "
                                   "checked");
    // True tells the caller that the finding is made and that he adds none of his own.
    return true;
  }

 private:
  // Names come from the sysop's files in CP437: no byte of them may act on
  // the terminal.
  std::string Shown(const std::string& text) const {
    std::string plain;
    for (char c : text) {
      // A plain char may be signed: byte 0x81 would be negative and fall under the test for
      // control characters.
      const auto u = static_cast<uint8_t>(c);
      // An Esc (27) becomes '?' in either case. Byte 0x81 stays for a UTF-8 terminal, where the
      // conversion below makes it a "ü", and becomes '?' on another one.
      plain += (u < 32 || u == 127 || (!utf8_ && u >= 128)) ? '?' : c;
    }
    return utf8_ ? platform::Cp437ToUtf8(plain) : plain;
  }
  bool utf8_;
  int errors_ = 0;
  const CheckView* view_ = nullptr;
};

// The error number of a file that cannot be read, 0 when it can.
int Unreadable(const std::string& path) {
  // errno is read before the temporary file object is destroyed, so closing cannot change it
  // first.
  return platform::OpenRegularFile(path).valid() ? 0 : errno;
}

// A file the door needs: it stops without it.
bool Required(Report& r, const std::string& what, const std::string& path) {
  const int err = Unreadable(path);
  if (err == 0) {
    r.Add(HomeFinding::kOk, what + " " + path + " can be read");
    return true;
  }
  // False without an error counted: the caller then skips what depends on the content. For
  // KONVERSO.CFG this leaves out the screens too.
  if (r.OnlyTheDoorReads(what, path, err)) return false;
  r.Add(HomeFinding::kError, what + " " + path + ": " + platform::ErrorText(err) +
                                 "; the door stops at start (konverso --init DIR has a sample)");
  return false;
}

// A file the door reads as CP437 text that an editor saved as UTF-8: its
// letters above 127 show as two or three others ("J├╢rg").
void CheckCp437Text(Report& r, const std::string& path) {
  platform::SmallFile file = platform::ReadSmallFile(path, platform::kMaxConfigFileBytes);
  // Silent on a failed read: the callers have opened the file before and report that themselves.
  if (!file.ok) return;
  std::string_view text(file.bytes);
  platform::SkipUtf8Bom(text);
  const std::string sample = platform::Utf8Sample(text);
  if (sample.empty()) return;
  r.Add(HomeFinding::kWarning,
        path + " looks like UTF-8 text, but the door reads it as CP437 and shows \"" + sample +
            "\"; save it as CP437: iconv -f UTF-8 -t CP437 " + path + " > " + path + ".new && mv " +
            path + ".new " + path);
}

// A screen or tune the door shows or plays when it is there.
void Shown(Report& r, const std::string& what, const std::string& name, const std::string& fix) {
  // Tested before the path is resolved, because an unset name is a matter of the configuration and
  // not of a file.
  if (name.empty()) {
    r.Add(HomeFinding::kWarning, what + ": no name is set; " + fix);
    return;
  }
  const std::string path = platform::ResolveDosPath(name);
  const int err = Unreadable(path);
  if (err == 0) {
    r.Add(HomeFinding::kOk, what + " " + path + " can be read");
    CheckCp437Text(r, path);
  } else if (!r.OnlyTheDoorReads(what, path, err)) {
    // A warning and not an error, unlike in Required: the door runs on without a screen or tune.
    r.Add(HomeFinding::kWarning, what + " " + path + ": " + platform::ErrorText(err) +
                                     "; the door shows nothing there (" + fix + ")");
  }
}

// Where a command of the alert line is found: a name with a slash as it
// stands, else along PATH.
std::string FindCommand(const std::string& word) {
  if (word.find('/') != std::string::npos) return ::access(word.c_str(), X_OK) == 0 ? word : "";
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    // An empty entry in PATH stands for the current directory: "/usr/bin::/bin" gives "./" and the
    // word as its second candidate.
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + word;
    // The execute test alone is not enough, since a directory that may be searched passes it as
    // well; hence the test for a regular file.
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return "";
}

// tallier in the program directory, as the guide's crontab runs it
// (cd HOME && tallier): what it writes there and where CHATSTAT.CFG says.
// Its keys stand in columns 1 to 10, in capitals; values from column 15.
void AddTallierPlaces(Report& r, const std::string& program_dir, std::vector<WritePlace>* places) {
  const std::string cfg = platform::ResolveDosPath(program_dir + "CHATSTAT.CFG");
  platform::LineReader reader;
  // Without the file no places are added, not even that of CHATSTAT.DAT.
  if (!reader.Open(cfg, nullptr, platform::kMaxConfigFileBytes)) {
    r.Add(HomeFinding::kOk, "no CHATSTAT.CFG in " + program_dir + ": tallier does not run there");
    return;
  }
  CheckCp437Text(r, cfg);
  std::string logfile, ansifile, archive;
  bool erase = false, make_ansi = false;
  std::string line;
  while (reader.ReadLine(line)) {
    // Keeps line[14] and the substr from 14 below inside the line: 15 characters are the least
    // that hold a value.
    if (line.size() < 15 || line[0] == ';') continue;
    // Compared with its padding to ten columns, so a key that is indented or in small letters
    // matches nothing. "LOESCHE", seven blanks and "J" puts the J at index 14 and sets erase.
    // Columns 11 to 14 are not looked at.
    const std::string key = line.substr(0, 10);
    // At most 60 characters, columns 15 to 74.
    const std::string value = line.substr(14, 60);
    // Worked out for every line but used only for the two switches; just the first character of
    // the value decides.
    const bool yes = std::string("YyJj").find(line[14]) != std::string::npos;
    // A key that comes twice keeps its last value.
    if (key == "LOGFILE   ") logfile = value;
    if (key == "ANSIFILE  ") ansifile = value;
    if (key == "ARCHIV    ") archive = value;
    if (key == "LOESCHE   ") erase = yes;
    if (key == "MAKEANSI  ") make_ansi = yes;
  }
  auto in_home = [&](const std::string& name) {
    return platform::ResolveDosPath(platform::DosPathIn(program_dir, name));
  };
  places->push_back({WritePlace::kReplaced, program_dir + "CHATSTAT.DAT", "tallier's counts",
                     "tallier's working directory", ""});
  if (make_ansi && !ansifile.empty())
    places->push_back({WritePlace::kReplaced, in_home(ansifile), "tallier's statistics screen",
                       "ANSIFILE of CHATSTAT.CFG", ""});
  // The log and its archive count as places written to only when the log is to be emptied; without
  // LOESCHE an ARCHIV name is not checked at all.
  if (erase && !logfile.empty()) {
    places->push_back({WritePlace::kReplaced, in_home(logfile), "the chat log that tallier empties",
                       "LOGFILE of CHATSTAT.CFG", ""});
    if (!archive.empty())
      places->push_back({WritePlace::kAppended, in_home(archive), "tallier's archive",
                         "ARCHIV of CHATSTAT.CFG", ""});
  }
}

// Users and the group RADU.INI [console] lets in: each one there, and the
// door's user in the group, which it gives the console directory.
void CheckConsoleAccess(Report& r, const CheckView& v, const kit::KitSettings& settings) {
  std::vector<std::string> said;
  const kit::ConsoleAccess access = kit::ResolveConsoleAccess(settings, v.uid, &said);
  // Its line for each user who is not here, as the door logs it; the
  // group's is an error of its own below.
  for (const std::string& w : said)
    if (w.find("allow_users") != std::string::npos) r.Add(HomeFinding::kWarning, w);
  // With no group set there is nothing more to test; the warnings about users are out by now.
  if (settings.console_group.empty()) return;
  const std::string& g = settings.console_group;
  // Three cases: the name is no group here, the door's user is outside the group, or all is well.
  // Root passes the second, since only other users are bound to their own groups when they give a
  // directory away.
  if (!access.has_group) {
    const std::string text = "RADU.INI [console] allow_group = " + g +
                             " names no group here, so nobody attaches by it; make it (groupadd " +
                             g + ", then usermod -aG " + g + " for the door's user " + v.name +
                             " and each sysop) or name a group that is there (getent group)";
    r.Add(HomeFinding::kError, text);
  } else if (v.uid != 0 &&
             std::find(v.groups.begin(), v.groups.end(), access.group) == v.groups.end()) {
    const std::string text = "the door's user " + v.name + " is not in the group " + g +
                             " of RADU.INI [console] allow_group, so the door cannot give it the "
                             "console; usermod -aG " +
                             g + " " + v.name;
    r.Add(HomeFinding::kError, text);
  } else {
    r.Add(HomeFinding::kOk, "the group " + g + " of allow_group may attach");
  }
}

// The caller's charset against the callers' emulations: an AVATAR caller
// cannot show UTF-8.
void CheckCallerCharset(Report& r, const kit::KitSettings& settings) {
  for (const std::string& w : kit::CharsetConflicts(settings)) r.Add(HomeFinding::kWarning, w);
}

// The language file: each of its problems on a line of its own. The door
// runs on with the built-in text for each of them.
void CheckTexts(Report& r, const kit::KitSettings& settings) {
  if (settings.texts_file.empty()) {
    r.Add(HomeFinding::kOk, "no [texts] file in RADU.INI: the built-in (German) texts");
    return;
  }
  const platform::TextsRead read = platform::ReadTexts(settings.texts_file);
  if (read.problems.empty()) {
    r.Add(HomeFinding::kOk, "the texts " + settings.texts_file + " can be read, every one");
    return;
  }
  for (const std::string& p : read.problems) r.Add(HomeFinding::kWarning, p);
}

// Only a UTF-8 locale that is installed is ok. One known by its name alone, and every other
// charset, gives a warning, so the locale never fails the check.
void CheckLocale(Report& r) {
  const platform::LocaleCharset l = platform::DescribeLocaleCharset();
  const std::string name = l.name.empty() ? "no LANG, LC_ALL or LC_CTYPE" : l.name;
  if (l.charset == platform::Charset::kUtf8 && l.installed) {
    r.Add(HomeFinding::kOk, "the sysop's terminal gets UTF-8 (" + name + ")");
  } else if (l.charset == platform::Charset::kUtf8) {
    r.Add(HomeFinding::kWarning, "the locale " + name +
                                     " is not installed; the sysop's terminal gets UTF-8 by its "
                                     "name (install it, or set LANG=C.UTF-8)");
  } else {
    r.Add(HomeFinding::kWarning,
          "the sysop's terminal gets CP437 (" + name +
              "); a UTF-8 terminal then shows no box lines: set LANG=C.UTF-8, or use "
              "konverso --console --charset utf8");
  }
}

}  // namespace

// Returns early only when the directory is missing or, without --home, holds no readable
// KONVERSO.CFG. After that each failure becomes a finding and the check goes on, so one run shows
// them all. File names are appended to program_dir as it stands, so it must end with a slash.
int RunHomeCheck(const std::string& program_dir, bool home_given) {
  // An empty optional is unequal to kUtf8, so an unknown charset is treated like one without
  // UTF-8.
  const std::optional<platform::Charset> own = platform::CharsetOfLocale();
  Report r(own == platform::Charset::kUtf8);
  struct stat st {};
  if (::stat(program_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    r.Add(HomeFinding::kError, "the program directory " + program_dir +
                                   " does not exist; make one with: konverso --init " +
                                   program_dir);
    return 1;
  }
  HomeFinding view_said;
  const CheckView view = TakeCheckView(program_dir, &view_said);
  r.Add(view_said);
  r.SetView(view);
  const std::string cfg_path = platform::ResolveDosPath(program_dir + "KONVERSO.CFG");
  // With --home the same lack is left to Required below, and the other checks still run.
  if (!home_given && Unreadable(cfg_path) != 0) {
    r.Add(HomeFinding::kError, program_dir +
                                   " (the program's directory) is no program directory: it has "
                                   "no KONVERSO.CFG; give one with --home DIR");
    return 1;
  }

  kit::KitOptions options;
  options.home = program_dir;
  kit::DoorKit kit(std::move(options));
  DoorState state(kit, kit.clock());
  bool have_config = false;
  try {
    have_config = Required(r, "KONVERSO.CFG", cfg_path);
    if (have_config) {
      CheckCp437Text(r, cfg_path);
      ReadMainConfig(state);
    }
  } catch (const platform::ProgramEnd& e) {
    r.Add(HomeFinding::kError, std::string("KONVERSO.CFG: ") + e.what());
    // Required may have set it to true before ReadMainConfig threw; a half-read configuration must
    // not supply paths to the checks below.
    have_config = false;
  }
  const DoorConfig& c = state.config;
  if (have_config) {
    for (const auto& [key, value] :
         {std::pair{"LOGFILE", &c.LOGFILE}, std::pair{"STATFILE", &c.STATFILE}}) {
      // Blanks alone count as missing, as does an empty value: the search finds npos for both.
      if (value->find_first_not_of(' ') == std::string::npos)
        r.Add(HomeFinding::kError, std::string(key) +
                                       " is missing in KONVERSO.CFG; the door "
                                       "stops at start (name the file in column 15)");
    }
  }
  const std::string makros = platform::ResolveDosPath(program_dir + "MAKROS.CFG");
  if (Required(r, "MAKROS.CFG", makros)) CheckCp437Text(r, makros);
  if (have_config) {
    const std::string ctl = DoorFilePath(c.TEMPLPFAD, "template.ctl");
    try {
      if (Required(r, "TEMPLATE.CTL", ctl)) {
        LoadTemplates(state);
        std::set<std::string> seen;
        for (const TemplateEntry& t : state.TemplateTable) {
          // Several templates may share one screen: insert gives false for a name already seen, so
          // it is reported once. Templates without a screen are passed over, where Shown would
          // warn of an unset name.
          if (t.AnsiFile.empty() || !seen.insert(t.AnsiFile).second) continue;
          Shown(r, "the template screen", c.TEMPLPFAD + t.AnsiFile,
                "make it with an ANSI editor, or edit the template with layouter");
        }
      }
    } catch (const platform::ProgramEnd& e) {
      r.Add(HomeFinding::kError, std::string("TEMPLATE.CTL: ") + e.what());
    }
    Shown(r, "the page screen", c.TEMPLPFAD + "PAGE.ANS", "TEMPLPFAD names its directory");
    Shown(r, "the editor screen", c.TEMPLPFAD + "EDITOR.ANS", "TEMPLPFAD names its directory");
    Shown(r, "the help screen", c.HELPANSI, "HELPANSI in KONVERSO.CFG");
    // Only a file that is not there (ENOENT) is normal here. An empty name or any other error goes
    // on to Shown.
    if (!c.CHATSTAT.empty() && Unreadable(platform::ResolveDosPath(c.CHATSTAT)) == ENOENT) {
      r.Add(HomeFinding::kOk, "the statistics screen " + platform::ResolveDosPath(c.CHATSTAT) +
                                  " is not there yet; tallier writes it (MAKEANSI J)");
    } else {
      Shown(r, "the statistics screen", c.CHATSTAT, "CHATSTAT in KONVERSO.CFG, tallier's ANSIFILE");
    }
    // An unset PAGESONG is passed on as an empty name; SOUNDPFAD alone would be tested as if the
    // directory were the tune.
    Shown(r, "the page tune", c.PAGESONG.empty() ? "" : c.SOUNDPFAD + c.PAGESONG,
          "SOUNDPFAD and PAGESONG in KONVERSO.CFG");
  }
  const std::string pictures = platform::ResolveDosPath(program_dir + "PICTURES.CFG");
  try {
    if (Required(r, "PICTURES.CFG", pictures)) CheckCp437Text(r, pictures);
    // The entries need ANSIPFAD from KONVERSO.CFG, so without it only the list itself is checked.
    if (Unreadable(pictures) == 0 && have_config) {
      LoadPictureList(state);
      for (const std::string& p : state.PictureList) {
        if (!p.empty()) Shown(r, "the picture", c.ANSIPFAD + p, "PICTURES.CFG names it");
      }
    }
  } catch (const platform::ProgramEnd& e) {
    r.Add(HomeFinding::kError, std::string("PICTURES.CFG: ") + e.what());
  }

  std::vector<std::string> warnings;
  const kit::KitSettings settings = kit::ReadSettings(program_dir, &warnings);
  const std::string ini = platform::ResolveDosPath(program_dir + "RADU.INI");
  if (Unreadable(ini) == 0) {
    r.Add(HomeFinding::kOk, "RADU.INI " + ini + " can be read");
  } else {
    r.Add(HomeFinding::kOk, "no RADU.INI in " + program_dir + ": the kit's defaults");
  }
  // Collected by ReadSettings and held back until here, so that they stand below the line on the
  // file they come from.
  for (const std::string& w : warnings) r.Add(HomeFinding::kWarning, w);

  // Null when KONVERSO.CFG was not read, so that no places are taken from an empty configuration.
  std::vector<WritePlace> places = DoorWritePlaces(settings, have_config ? &c : nullptr);
  AddTallierPlaces(r, program_dir, &places);
  // Runs before CheckPlaces because it is handed the list of places to change; its own findings
  // wait and are printed after those.
  const std::vector<HomeFinding> console = CheckConsoleDir(view, settings, &places);
  for (const HomeFinding& f : CheckPlaces(view, places)) r.Add(f);
  for (const HomeFinding& f : console) r.Add(f);
  CheckConsoleAccess(r, view, settings);
  bool tls_readable = true;
  for (const std::string* file : {&settings.web_cert, &settings.web_key}) {
    const int err = file->empty() ? 0 : Unreadable(*file);
    // One file that only the door's user may read is enough to leave out the TLS check, which
    // needs both. Other errors keep the flag, and CheckWebTls still runs.
    if (err != 0 && r.OnlyTheDoorReads("the web console's", *file, err)) tls_readable = false;
  }
  if (tls_readable) {
    for (const HomeFinding& f : CheckWebTls(settings.web_cert, settings.web_key, view.name))
      r.Add(f);
  }
  // The web console's secrets: where a reboot empties the directory, every
  // pairing and every link would end at each boot.
  if (!settings.web_token_file.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::string& t = settings.web_token_file;
    bool emptied = false;
    // The slash at the end keeps names apart: "/run/web.token" matches, "/running/web.token" does
    // not.
    for (const char* dir : {"/run/", "/var/run/", "/dev/shm/"})
      emptied = emptied || t.starts_with(dir);
    // An unset, empty or relative value is ignored; an empty one would otherwise make the prefix
    // "/" and match every absolute name.
    if (runtime != nullptr && runtime[0] == '/')
      emptied = emptied || t.starts_with(std::string(runtime) + "/");
    if (emptied)
      r.Add(HomeFinding::kWarning,
            "RADU.INI [web] token_file = " + t +
                " is in a directory that a reboot empties: every paired browser and every link "
                "would end at each boot; name a file in the program directory, or leave "
                "token_file out (web.token in the program directory)");
  }
  CheckCallerCharset(r, settings);
  CheckTexts(r, settings);

  std::string untrusted;
  if (settings.alert_command.empty()) {
    r.Add(HomeFinding::kOk, "no alert_command: a page rings only at the console");
  } else if (!kit::SettingsMayRunCommands(settings.file, &untrusted)) {
    // Comes before the search for the program: where the settings may not run commands, it does
    // not matter whether the program exists.
    r.Add(HomeFinding::kError, "the alert_command is not run: " + untrusted);
  } else {
    // Only the first word is looked up, the rest are arguments: "beep -f 800" searches for "beep".
    std::stringstream words(settings.alert_command);
    std::string first;
    words >> first;
    const std::string found = FindCommand(first);
    if (found.empty()) {
      r.Add(HomeFinding::kError, "the alert_command " + first +
                                     " is not found or not executable; install it or give its "
                                     "whole name in RADU.INI [paging] alert_command");
    } else {
      r.Add(HomeFinding::kOk, "the alert_command runs " + found);
    }
  }
  // Only the permission is tested here; the program of this command is not searched for, and there
  // is no line when all is well.
  if (!settings.status_command.empty() && !kit::SettingsMayRunCommands(settings.file, &untrusted))
    r.Add(HomeFinding::kError, "the [status] command is not run: " + untrusted);
  CheckLocale(r);
  return r.errors() == 0 ? 0 : 1;
}

}  // namespace door
