#include "door/bbs/kit_settings.h"

#include <ini.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "platform/decimal.h"
#include "platform/dosfs.h"
#include "platform/read_file.h"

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
};

int OnValue(void* user, const char* section_c, const char* name_c, const char* value_c) {
  auto* st = static_cast<ParseState*>(user);
  KitSettings& s = *st->settings;
  const std::string section = Lower(section_c);
  const std::string name = Lower(name_c);
  const std::string value = value_c;
  auto bad = [&] {
    st->warnings->push_back("RADU.INI: [" + section + "] " + name + " = " + value +
                            ": not a usable value, the default is kept.");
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
    if (name == "telnet")
      return Choose<StdioTelnet>(value,
                                 {{"auto", StdioTelnet::kAuto},
                                  {"yes", StdioTelnet::kYes},
                                  {"no", StdioTelnet::kNo}},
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
  }
  st->warnings->push_back("RADU.INI: unknown setting [" + section + "] " + name + ", ignored.");
  return 1;
}

}  // namespace

KitSettings DefaultSettings(const std::string& program_dir) {
  KitSettings s;
  s.system_log = platform::DosPathIn(program_dir, "SYSTEM.LOG");
  s.system_dir = program_dir;
  return s;
}

KitSettings ParseSettings(const std::string& text, const std::string& program_dir,
                          std::vector<std::string>* warnings) {
  KitSettings s = DefaultSettings(program_dir);
  ParseState st{&s, program_dir, warnings};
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
  text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
  KitSettings s = ParseSettings(text, program_dir, warnings);
  s.file = path;
  return s;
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
