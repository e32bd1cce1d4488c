/*
 * Turns the column-format configuration into DoorConfig fields and checks the two files the door
 * will write. ReadConfigFile cuts each line into key and value by position, and a table maps the
 * text keys to their fields; TEMPLATE is the one number and is handled apart.
 * RequireLogAndStatFiles looks at the values already stored, so the configuration has to be read
 * before it.
 */
#include "door/core/config.h"

#include <filesystem>
#include <system_error>

#include "door/core/fatal.h"
#include "platform/cp437.h"
#include "platform/decimal.h"
#include "platform/dosfs.h"
#include "platform/texts.h"

namespace door {
namespace {

// Each key is the 10-column field as it stands in the file, blanks included.
struct TextKey {
  const char* key;
  // A pointer to member lets one loop fill every text field; a new text setting needs only a table
  // row.
  std::string DoorConfig::*value;
  size_t max;
};
constexpr TextKey kTextKeys[] = {
    {"TEMPLPFAD ", &DoorConfig::TEMPLPFAD, 60}, {"SOUNDPFAD ", &DoorConfig::SOUNDPFAD, 60},
    {"SYSOPNAME ", &DoorConfig::SYSOPNAME, 30}, {"ANSIPFAD  ", &DoorConfig::ANSIPFAD, 60},
    {"PAGESONG  ", &DoorConfig::PAGESONG, 12},  {"LOGFILE   ", &DoorConfig::LOGFILE, 60},
    {"STATFILE  ", &DoorConfig::STATFILE, 60},  {"CHATSTAT  ", &DoorConfig::CHATSTAT, 60},
    {"HELPANSI  ", &DoorConfig::HELPANSI, 60},
};
constexpr std::string_view kTemplateKey = "TEMPLATE  ";

constexpr size_t kKeyWidth = 10;
// Counted from 1, so the value starts at index 14: ten characters of key, four of separator, then
// the text.
constexpr size_t kValueColumn = 15;
constexpr size_t kTemplateDigits = 3;

bool Blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

// Whether two names reach one file, however they are spelt (case, "./",
// links), whether or not it exists yet.
std::filesystem::path Canonical(const std::string& name, std::error_code& error) {
  namespace fs = std::filesystem;
  // Made absolute first because weakly_canonical can leave a relative path relative when no part
  // of it exists, and two spellings of one file would then differ.
  const fs::path absolute = fs::absolute(platform::ResolveDosPath(name), error);
  return error ? fs::path() : fs::weakly_canonical(absolute, error);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ea, eb;
  const std::filesystem::path pa = Canonical(a, ea), pb = Canonical(b, eb);
  // A name that cannot be resolved counts as a different file.
  return !ea && !eb && pa == pb;
}

}  // namespace

void ReadMainConfig(DoorState& state) {
  const std::string path = state.kit.DoorProgramDir() + "KONVERSO.CFG";
  if (!ReadConfigFile(path, &state.config)) FatalReadError(state, "KONVERSO.CFG", path);
}

bool ReadConfigFile(const std::string& path, DoorConfig* out) {
  platform::LineReader reader;
  // On failure *out is left untouched.
  if (!reader.Open(path, nullptr, platform::kMaxConfigFileBytes)) return false;
  DoorConfig& config = *out;
  std::string line;
  while (reader.ReadLine(line, 255)) {
    // The empty test must come before line[0]. A line under ten characters cannot hold a full key;
    // one of 10 to 14 has a key but an empty value.
    if (line.empty() || line[0] == ';' || line.size() < kKeyWidth) continue;
    const std::string key = platform::UpperCP437(std::string_view(line).substr(0, kKeyWidth));
    // Columns 11 to 14 are a free separator.
    std::string_view value;
    if (line.size() >= kValueColumn) value = std::string_view(line).substr(kValueColumn - 1);
    if (key == kTemplateKey) {
      // Three characters always fit int16_t: "1234" is cut to 123 and "-999" to -99.
      config.TEMPLATE = static_cast<int16_t>(platform::StrToIntOrZero(Cut(value, kTemplateDigits)));
      continue;
    }
    for (const TextKey& k : kTextKeys) {
      if (key == k.key) {
        // A key given twice keeps its last value, and one that is absent leaves its field as it
        // was.
        config.*k.value = Cut(value, k.max);
        break;
      }
    }
  }
  reader.Close();
  return true;
}

void RequireLogAndStatFiles(DoorState& state) {
  for (const auto& [key, value] : {std::pair{"LOGFILE", &state.config.LOGFILE},
                                   std::pair{"STATFILE", &state.config.STATFILE}}) {
    // An empty value is blank too, so an absent key with an empty default is caught here.
    if (!Blank(*value)) continue;
    const std::string name(key);
    StopAtStartup(state, name + " fehlt in KONVERSO.CFG !",
                  state.kit.DoorTexts().Format(platform::Text::kConfigMissing, {{"key", name}}));
  }
  // The counters are written over their file as a whole: on the chat log
  // that would wipe every chat the log holds.
  if (SameFile(state.config.LOGFILE, state.config.STATFILE)) {
    StopAtStartup(state, "LOGFILE und STATFILE nennen dieselbe Datei !",
                  state.kit.DoorTexts()[platform::Text::kConfigSameFile]);
  }
}

// No separator is added: "chat/" and "A.TXT" give "chat/A.TXT", but "chat" gives "chatA.TXT".
std::string DoorFilePath(std::string_view directory, std::string_view file_name) {
  std::string joined(directory);
  joined.append(file_name);
  return platform::ResolveDosPath(joined);
}

}  // namespace door
