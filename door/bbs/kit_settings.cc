#include "door/bbs/kit_settings.h"

#include <ini.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "door/bbs/settings_warnings.h"
#include "platform/cp437.h"
#include "platform/decimal.h"
#include "platform/dosfs.h"
#include "platform/read_file.h"
#include "platform/text_encoding.h"

namespace kit {
namespace {

constexpr size_t kMaxSettingsBytes = 1 << 20;
constexpr const char* kWeekdays[7] = {"sunday",   "monday", "tuesday", "wednesday",
                                      "thursday", "friday", "saturday"};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ParseInt(const std::string& text, int lo, int hi, int* out) {
  return platform::ParseDecimal(std::string_view(text), lo, hi, out);
}

bool ParseClock(std::string_view text, int* minutes) {
  int h = 0, m = 0;
  if (text.size() != 5 || text[2] != ':' || !platform::ParseDecimal(text.substr(0, 2), 0, 23, &h) ||
      !platform::ParseDecimal(text.substr(3), 0, 59, &m))
    return false;
  *minutes = h * 60 + m;
  return true;
}

bool ParseWindow(const std::string& text, PagingWindow* window) {
  size_t dash = text.find('-');
  if (dash == std::string::npos) return false;
  std::string_view all(text);
  PagingWindow w;
  if (!ParseClock(all.substr(0, dash), &w.start) || !ParseClock(all.substr(dash + 1), &w.end))
    return false;
  w.set = true;
  *window = w;
  return true;
}

// One of a setting's named values, in any case.
template <typename T>
bool Choose(const std::string& value, std::initializer_list<std::pair<const char*, T>> choices,
            T* out) {
  const std::string v = Lower(value);
  for (const auto& [name, choice] : choices) {
    if (v == name) {
      *out = choice;
      return true;
    }
  }
  return false;
}

struct ParseState {
  KitSettings* settings;
  std::string program_dir;
  std::vector<std::string>* warnings;
  std::vector<std::string> unknown_sections;  // each said once
};

int OnValue(void* user, const char* section_c, const char* name_c, const char* value_c) {
  auto* st = static_cast<ParseState*>(user);
  KitSettings& s = *st->settings;
  // Names and values are the sysop's, shown on terminals: no control byte
  // of theirs acts there.
  const std::string section = platform::MaskControls(Lower(section_c));
  const std::string name = platform::MaskControls(Lower(name_c));
  const std::string value = value_c;
  auto bad = [&] {
    st->warnings->push_back(BadValueWarning(section, name, platform::MaskControls(value)));
    return 1;
  };
  int n = 0;
  if (section == "bbs") {
    if (name == "node") return ParseInt(value, 1, 9999, &n) ? (s.node = n, 1) : bad();
    if (name == "system_log") {
      if (value.empty()) return bad();
      s.system_log = platform::DosPathIn(st->program_dir, value);
      return 1;
    }
    if (name == "system_dir") {
      if (value.empty()) return bad();
      std::string dir = platform::DosPathIn(st->program_dir, value);
      if (dir.back() != '/') dir += '/';
      s.system_dir = dir;
      return 1;
    }
  } else if (section == "paging") {
    if (name == "mode")
      return Choose<PagingMode>(value,
                                {{"always", PagingMode::kAlways},
                                 {"never", PagingMode::kNever},
                                 {"hours", PagingMode::kHours}},
                                &s.paging)
                 ? 1
                 : bad();
    if (name == "page_time")
      return ParseInt(value, 0, 24 * 3600, &n) ? (s.page_time = n, 1) : bad();
    if (name == "alert_command") {
      s.alert_command = value;
      return 1;
    }
    if (name == "alert_timeout")
      return ParseInt(value, 1, 24 * 3600, &n) ? (s.alert_timeout = n, 1) : bad();
    if (name == "message")
      return Choose<bool>(value, {{"on", true}, {"off", false}, {"yes", true}, {"no", false}},
                          &s.page_message)
                 ? 1
                 : bad();
    if (name == "messages" || name == "limits_file") {
      if (value.empty()) return bad();
      (name == "messages" ? s.messages_file : s.page_limits_file) =
          platform::DosPathIn(st->program_dir, value);
      return 1;
    }
    if (name == "max_pages") return ParseInt(value, 0, 1000, &n) ? (s.max_pages = n, 1) : bad();
    if (name == "cooldown")
      return ParseInt(value, 0, 7 * 24 * 60, &n) ? (s.page_cooldown = n, 1) : bad();
    for (int d = 0; d < 7; ++d)
      if (name == kWeekdays[d]) return ParseWindow(value, &s.hours[d]) ? 1 : bad();
  } else if (section == "caller") {
    if (name == "charset" && Lower(value) == "auto") return s.charset_auto = true, 1;
    if (name == "charset" || name == "charset_default") {
      if (name == "charset") s.charset_auto = false;
      return Choose<platform::Charset>(value,
                                       {{"cp437", platform::Charset::kCp437},
                                        {"utf8", platform::Charset::kUtf8},
                                        {"utf-8", platform::Charset::kUtf8}},
                                       &s.charset)
                 ? 1
                 : bad();
    }
    if (name == "charset_avatar") {
      if (Lower(value) == "auto") {
        // Asked; a DOS terminal's until it answers.
        s.avatar_charset = platform::Charset::kCp437;
        s.avatar_charset_auto = true;
        return 1;
      }
      if (!Choose<platform::Charset>(value,
                                     {{"cp437", platform::Charset::kCp437},
                                      {"utf8", platform::Charset::kUtf8},
                                      {"utf-8", platform::Charset::kUtf8}},
                                     &s.avatar_charset))
        return bad();
      s.avatar_charset_auto = false;
      return 1;
    }
    if (name == "telnet")
      return Choose<LineTelnet>(
                 value,
                 {{"auto", LineTelnet::kAuto}, {"yes", LineTelnet::kYes}, {"no", LineTelnet::kNo}},
                 &s.telnet)
                 ? 1
                 : bad();
    if (name == "emulation") {
      if (Lower(value) == "auto") return s.emulation_auto = true, 1;
      if (!Choose<Emulation>(value,
                             {{"ascii", Emulation::kAscii},
                              {"ansi", Emulation::kAnsi},
                              {"avatar", Emulation::kAvatar}},
                             &s.emulation))
        return bad();
      s.emulation_auto = false;
      return 1;
    }
    if (name == "inactivity")
      return ParseInt(value, 0, 24 * 3600, &n) ? (s.inactivity = n, 1) : bad();
    if (name == "input_rate")
      return ParseInt(value, 10, 1000000, &n) ? (s.input_rate = n, 1) : bad();
  } else if (section == "console") {
    if (name == "dir") {
      if (value.empty()) return bad();
      s.console_dir = platform::DosPathIn(st->program_dir, value);
      return 1;
    }
    if (name == "allow_users") {
      s.console_users.clear();
      std::string word;
      for (char c : value + " ") {
        if (c == ' ' || c == ',' || c == '\t') {
          if (!word.empty()) s.console_users.push_back(word);
          word.clear();
        } else {
          word += c;
        }
      }
      return 1;
    }
    if (name == "allow_group") {
      s.console_group = value;
      return 1;
    }
  } else if (section == "status") {
    if (name == "dir") {
      if (value.empty()) return bad();
      std::string dir = platform::DosPathIn(st->program_dir, value);
      if (dir.back() != '/') dir += '/';
      s.status_dir = dir;
      return 1;
    }
    if (name == "command") {
      s.status_command = value;
      return 1;
    }
    if (name == "timeout") return ParseInt(value, 1, 3600, &n) ? (s.status_timeout = n, 1) : bad();
  } else if (section == "texts") {
    if (name == "file") {
      if (value.empty()) return bad();
      s.texts_file = platform::DosPathIn(st->program_dir, value);
      return 1;
    }
  } else if (section == "web") {
    std::string* path = name == "token_file" ? &s.web_token_file
                        : name == "cert"     ? &s.web_cert
                        : name == "key"      ? &s.web_key
                                             : nullptr;
    if (path != nullptr) {
      if (value.empty()) return bad();
      *path = platform::DosPathIn(st->program_dir, value);
      return 1;
    }
    if (name == "url") {
      // It is printed and given to the alert: no blank, no control byte.
      const bool printable =
          std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7F; });
      if (!printable || !(value.starts_with("http://") || value.starts_with("https://")))
        return bad();
      s.web_url = value.back() == '/' ? value : value + "/";
      return 1;
    }
    if (name == "login_days")
      return ParseInt(value, 1, 3650, &n) ? (s.web_login_days = n, 1) : bad();
  }
  if (IsKnownSection(section)) {
    st->warnings->push_back(UnknownKeyWarning(section, name));
  } else if (std::find(st->unknown_sections.begin(), st->unknown_sections.end(), section) ==
             st->unknown_sections.end()) {
    st->unknown_sections.push_back(section);
    st->warnings->push_back(UnknownSectionWarning(section));
  }
  return 1;
}

}  // namespace

KitSettings DefaultSettings(const std::string& program_dir) {
  KitSettings s;
  s.system_log = platform::DosPathIn(program_dir, "SYSTEM.LOG");
  s.system_dir = program_dir;
  // Beside the door's files, so that it outlives a reboot (the web
  // console's link is kept there too) and needs nothing made by root.
  s.console_dir = platform::DosPathIn(program_dir, "console");
  s.messages_file = platform::DosPathIn(program_dir, "MESSAGES.TXT");
  s.page_limits_file = platform::DosPathIn(program_dir, "PAGING.DAT");
  s.status_dir = program_dir;
  return s;
}

KitSettings ParseSettings(const std::string& text, const std::string& program_dir,
                          std::vector<std::string>* warnings) {
  KitSettings s = DefaultSettings(program_dir);
  ParseState st{&s, program_dir, warnings, {}};
  int line = ini_parse_string(text.c_str(), OnValue, &st);
  if (line > 0)
    warnings->push_back("RADU.INI: line " + std::to_string(line) + " is not understood, ignored.");
  return s;
}

KitSettings ReadSettings(const std::string& program_dir, std::vector<std::string>* warnings) {
  const std::string path = platform::ResolveDosPath(program_dir + "RADU.INI");
  // A settings file is small; a runaway one is cut rather than read forever.
  platform::SmallFile file = platform::ReadSmallFile(path, kMaxSettingsBytes);
  if (!file.ok) {
    if (file.error != ENOENT)
      warnings->push_back("RADU.INI: cannot be read (" + platform::ErrorText(file.error) +
                          "), the defaults are used.");
    return DefaultSettings(program_dir);
  }
  std::string& text = file.bytes;
  platform::StripUtf8Bom(text);
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  KitSettings s = ParseSettings(text, program_dir, warnings);
  s.file = path;
  return s;
}

CharsetChoice ChooseCharset(const KitSettings& settings, Emulation emulation) {
  if (emulation == Emulation::kAvatar)
    return {settings.avatar_charset, settings.avatar_charset_auto};
  return {settings.charset, settings.charset_auto && emulation != Emulation::kAscii};
}

std::vector<std::string> CharsetConflicts(const KitSettings& s) {
  std::vector<std::string> out;
  const bool avatar_callers = s.emulation_auto || s.emulation == Emulation::kAvatar;
  if (avatar_callers && !s.avatar_charset_auto && s.avatar_charset == platform::Charset::kUtf8)
    out.push_back(
        "RADU.INI: [caller] charset_avatar = utf8 sends UTF-8 to callers in AVATAR, which DOS "
        "terminals cannot show; leave it out for cp437.");
  if (!s.emulation_auto && s.emulation == Emulation::kAvatar && !s.charset_auto &&
      s.charset == platform::Charset::kUtf8)
    out.push_back(
        "RADU.INI: [caller] charset = utf8 reaches no caller: emulation = avatar makes every "
        "caller an AVATAR caller, who gets charset_avatar (cp437 unless it is set).");
  return out;
}

bool InPagingHours(const KitSettings& settings, const platform::LocalTime& now) {
  switch (settings.paging) {
    case PagingMode::kAlways:
      return true;
    case PagingMode::kNever:
      return false;
    case PagingMode::kHours:
      break;
  }
  if (now.weekday < 0 || now.weekday > 6) return false;
  const PagingWindow& w = settings.hours[now.weekday];
  if (!w.set) return false;
  const int t = now.hour * 60 + now.minute;
  if (w.end > w.start) return t > w.start && t < w.end;
  return t > w.start || t < w.end;
}

}  // namespace kit
