/*
 * Turns the fixed-column lines of a configuration file into an AnalyserConfig. ReadAnalyserConfig
 * hands each line to ApplyAnalyserConfigLine, which picks the field by its ten-character key and
 * cuts the value out by position. A field whose key does not occur keeps its default, and a
 * repeated key overwrites the earlier value.
 */
#include "tallier/analyser_config.h"

#include "platform/decimal.h"
#include "platform/dosfs.h"

namespace tallier {

namespace {

constexpr size_t kKeyWidth = 10;
constexpr size_t kValueColumn = 14;  // column 15, counted from 0

std::string_view ValueFrom(std::string_view line, size_t max_chars) {
  // Without this test substr would throw std::out_of_range for a line that ends before column 15.
  if (line.size() <= kValueColumn) return {};
  return line.substr(kValueColumn, max_chars);
}

bool YesNo(std::string_view line) {
  if (line.size() <= kValueColumn) return false;
  char c = line[kValueColumn];
  return c == 'Y' || c == 'y' || c == 'J' || c == 'j';
}

}  // namespace

void ApplyAnalyserConfigLine(std::string_view line, AnalyserConfig& config) {
  if (line.size() < kKeyWidth || line[0] == ';') return;
  std::string_view key = line.substr(0, kKeyWidth);
  if (key == "LOGFILE   ") {
    config.LOGFILE = ValueFrom(line, kMaxConfigPath);
  } else if (key == "LOESCHE   ") {
    config.LOESCHE = YesNo(line);
  } else if (key == "MAKEANSI  ") {
    config.MAKEANSI = YesNo(line);
  } else if (key == "ANSIFILE  ") {
    config.ANSIFILE = ValueFrom(line, kMaxConfigPath);
  } else if (key == "NAMECOLOR ") {
    // Two characters at most: "14" gives 14, and "123" is cut to "12" and gives 12.
    config.NAMECOLOR = platform::StrToIntOrZero(ValueFrom(line, 2));
  } else if (key == "CALLCOLOR ") {
    config.CALLCOLOR = platform::StrToIntOrZero(ValueFrom(line, 2));
  } else if (key == "ARCHIV    ") {
    config.ARCHIV = ValueFrom(line, kMaxConfigPath);
  }
}

std::optional<AnalyserConfig> ReadAnalyserConfig(const std::string& path) {
  platform::LineReader reader;
  if (!reader.Open(path, nullptr, platform::kMaxConfigFileBytes)) return std::nullopt;
  AnalyserConfig config;
  std::string line;
  while (reader.ReadLine(line, 255)) ApplyAnalyserConfigLine(line, config);
  return config;
}

}  // namespace tallier
