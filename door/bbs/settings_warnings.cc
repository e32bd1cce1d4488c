/*
 * Builds the warning texts for settings in RADU.INI that cannot be used: a bad value, an unknown
 * key or an unknown section. The functions only return text; they neither read the file nor change
 * a setting. They draw on two constant tables, the known keys and the known sections, and use
 * Nearest to find a likely meant word for the "did you mean" part. A new setting needs its row in
 * the first table, and a new section an entry in the second as well.
 */
#include "door/bbs/settings_warnings.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string_view>

namespace kit {
namespace {

// Each row has either its choices, as words separated by blanks, or a description of what it
// takes, and nullptr for the other; Takes relies on this. Row order matters for a name that two
// sections have, such as dir, because UnknownKeyWarning reports the first match.
constexpr KnownSetting kKnownKeys[] = {
    {"bbs", "node", nullptr, "a number from 1 to 9999"},
    {"bbs", "system_log", nullptr, "a file name"},
    {"bbs", "system_dir", nullptr, "a directory"},
    {"paging", "mode", "always never hours", nullptr},
    {"paging", "page_time", nullptr, "a number of seconds from 0 to 86400"},
    {"paging", "alert_command", nullptr, "a command"},
    {"paging", "alert_timeout", nullptr, "a number of seconds from 1 to 86400"},
    {"paging", "sunday", nullptr, "a time window HH:MM-HH:MM such as 18:00-22:30"},
    {"paging", "monday", nullptr, "a time window HH:MM-HH:MM such as 18:00-22:30"},
    {"paging", "tuesday", nullptr, "a time window HH:MM-HH:MM such as 18:00-22:30"},
    {"paging", "wednesday", nullptr, "a time window HH:MM-HH:MM such as 18:00-22:30"},
    {"paging", "thursday", nullptr, "a time window HH:MM-HH:MM such as 18:00-22:30"},
    {"paging", "friday", nullptr, "a time window HH:MM-HH:MM such as 18:00-22:30"},
    {"paging", "saturday", nullptr, "a time window HH:MM-HH:MM such as 18:00-22:30"},
    {"paging", "message", "on off yes no", nullptr},
    {"paging", "messages", nullptr, "a file name"},
    {"paging", "max_pages", nullptr, "a number of pages from 0 (no limit) to 1000"},
    {"paging", "cooldown", nullptr, "a number of minutes from 0 (off) to 10080"},
    {"paging", "limits_file", nullptr, "a file name"},
    {"caller", "charset", "auto cp437 utf8", nullptr},
    {"caller", "charset_default", "cp437 utf8", nullptr},
    {"caller", "charset_avatar", "cp437 utf8 auto", nullptr},
    {"caller", "inactivity", nullptr, "a number of seconds from 0 (off) to 86400"},
    {"caller", "emulation", "auto ascii ansi avatar", nullptr},
    {"caller", "input_rate", nullptr, "a number of bytes a second from 10 to 1000000"},
    {"caller", "telnet", "auto yes no", nullptr},
    {"console", "dir", nullptr, "a directory"},
    {"console", "allow_users", nullptr, "user names"},
    {"console", "allow_group", nullptr, "a group name"},
    {"web", "token_file", nullptr, "a file name"},
    {"web", "cert", nullptr, "a file name"},
    {"web", "key", nullptr, "a file name"},
    {"web", "url", nullptr, "an http:// or https:// address without blanks"},
    {"web", "login_days", nullptr, "a number of days from 1 to 3650"},
    {"status", "dir", nullptr, "a directory"},
    {"status", "command", nullptr, "a command"},
    {"status", "timeout", nullptr, "a number of seconds from 1 to 3600"},
    {"texts", "file", nullptr, "a file name"},
};

// Must name every section used in the table above, as IsKnownSection looks only here.
constexpr const char* kKnownSections[] = {"bbs", "paging", "caller", "console",
                                          "web", "status", "texts"};

std::vector<std::string> Words(const char* list) {
  std::vector<std::string> out;
  std::string word;
  for (const char* p = list;; ++p) {
    // The terminator ends a word just as a blank does, so the last word is stored before the
    // return. Empty words from doubled blanks are dropped.
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) out.push_back(word);
      word.clear();
      if (*p == '\0') return out;
    } else {
      word += *p;
    }
  }
}

// Edits (insert, delete, change, swap two neighbours) from a to b.
size_t Distance(std::string_view a, std::string_view b) {
  // d[i][j] is the number of edits from the first i characters of a to the first j of b. The extra
  // row and column stand for an empty start, which costs one edit per character.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min(
          {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two neighbours the wrong way round count as one edit instead of two changes, so "chraset"
      // is 1 away from "charset".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be as char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An empty suggestion gives an empty string, so callers can append the result without a test.
std::string DidYouMean(const std::string& suggestion) {
  return suggestion.empty() ? "" : " (did you mean " + suggestion + "?)";
}

// Compares exactly, case included; nullptr when the pair is not in the table.
const KnownSetting* FindKey(const std::string& section, const std::string& name) {
  for (const KnownSetting& k : kKnownKeys)
    if (section == k.section && name == k.name) return &k;
  return nullptr;
}

// "one of a, b, c" for a key with words, else its description.
std::string Takes(const KnownSetting& key) {
  if (key.choices == nullptr) return key.takes;
  const std::vector<std::string> words = Words(key.choices);
  std::string out = "one of ";
  for (size_t i = 0; i < words.size(); ++i) out += (i > 0 ? ", " : "") + words[i];
  return out;
}

}  // namespace

// The span points at the constant table, so it stays valid for the whole run.
std::span<const KnownSetting> KnownSettings() { return kKnownKeys; }

bool IsKnownSection(const std::string& section) {
  return std::find(std::begin(kKnownSections), std::end(kKnownSections), section) !=
         std::end(kKnownSections);
}

// The candidate a typo most likely meant: the nearest within a third of its
// length (at least one edit), or a candidate it is the start of; empty
// when none is near.
std::string Nearest(const std::string& typed, const std::vector<std::string>& candidates) {
  std::string best;
  // One more than the edits allowed, as the test below is "less than". Four characters allow
  // max(1, 5 / 3) = 1 edit, five allow 6 / 3 = 2.
  size_t best_distance = std::max<size_t>(1, (typed.size() + 1) / 3) + 1;
  for (const std::string& c : candidates) {
    // A start of at least three characters counts as one edit however much is missing: "emu" finds
    // "emulation", which is six insertions away. Shorter input would be the start of too many
    // words and is measured normally.
    const size_t d = typed.size() >= 3 && c.starts_with(typed) ? 1 : Distance(typed, c);
    // With equal distances the earlier candidate stays, so the order of the list decides: "chars"
    // gives charset, not charset_default.
    if (d < best_distance) {
      best = c;
      best_distance = d;
    }
  }
  return best;
}

std::string BadValueWarning(const std::string& section, const std::string& name,
                            const std::string& value) {
  const KnownSetting* key = FindKey(section, name);
  std::string text = "RADU.INI: [" + section + "] " + name + " = " + value;
  // Without a row there is no description to quote, so the text stays general.
  if (key == nullptr) return text + ": not a usable value, the default is kept.";
  text += " is not " + Takes(*key);
  // Only keys with fixed words get a suggestion. The value is lowered for the comparison alone and
  // shown as typed: "Alway" for the paging mode is reported as "Alway" and suggests always.
  if (key->choices != nullptr) text += DidYouMean(Nearest(Lower(value), Words(key->choices)));
  return text + "; the default is kept.";
}

// Meant for a pair that is not in the table; a known pair would match its own row and be reported
// as belonging where it already is. The name is looked for in the other sections first, and only
// then compared with similar names in its own.
std::string UnknownKeyWarning(const std::string& section, const std::string& name) {
  // A known key in another section: the section is what is wrong.
  for (const KnownSetting& k : kKnownKeys)
    if (name == k.name)
      return "RADU.INI: [" + section + "] " + name + " is not a setting of [" + section +
             "], ignored (it belongs in [" + k.section + "]).";
  // Only names of the given section are candidates. For a section without rows the list is empty
  // and no suggestion is made.
  std::vector<std::string> names;
  for (const KnownSetting& k : kKnownKeys)
    if (section == k.section) names.push_back(k.name);
  return "RADU.INI: unknown setting [" + section + "] " + name + ", ignored" +
         DidYouMean(Nearest(name, names)) + ".";
}

std::string UnknownSectionWarning(const std::string& section) {
  const std::vector<std::string> sections(std::begin(kKnownSections), std::end(kKnownSections));
  const std::string near = Nearest(section, sections);
  std::string known;
  for (const std::string& s : sections) known += (known.empty() ? "[" : ", [") + s + "]";
  // Tests near itself because the brackets would make even an empty suggestion look like one to
  // DidYouMean. "pageing" is one edit from paging and gets "did you mean [paging]?", while "xyz"
  // is near none and gets the list of sections.
  return "RADU.INI: unknown section [" + section + "], its settings are ignored" +
         (near.empty() ? " (the sections are " + known + ")" : DidYouMean("[" + near + "]")) + ".";
}

}  // namespace kit
