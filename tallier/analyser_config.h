// CHATSTAT.CFG: which chat log tallier counts, whether it empties the log
// afterwards, and whether, where and in which colours it writes the
// statistics screen.
//
// ARCHIV (optional, a name from column 15 like LOGFILE): where the lines
// of a log that LOESCHE empties are appended first.
//
// Line format: ";" in column 1 is a comment; columns 1-10 hold the key,
// blank-padded and compared exactly (case included); columns 11-14 are not
// read; the value starts in column 15 and is taken as it stands.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tallier {

inline constexpr char kConfigFileName[] = "CHATSTAT.CFG";
inline constexpr size_t kMaxConfigPath = 60;

struct AnalyserConfig {
  std::string LOGFILE;  // DOS-style name of the door's chat log
  bool LOESCHE = false;
  bool MAKEANSI = false;
  std::string ANSIFILE;  // DOS-style name of the statistics screen
  int NAMECOLOR = 0;     // PC text colour as written; see SgrForColor
  int CALLCOLOR = 0;
  // DOS-style name of the archive that a log emptied by LOESCHE goes to;
  // empty: the counted lines are dropped.
  std::string ARCHIV;
};

// Stores the value of one configuration line, if it holds one of the keys.
void ApplyAnalyserConfigLine(std::string_view line, AnalyserConfig& config);

// Reads the configuration file at `path` (a POSIX path). Nothing when the
// file cannot be opened; a read failure after opening throws IoError.
std::optional<AnalyserConfig> ReadAnalyserConfig(const std::string& path);

}  // namespace tallier
