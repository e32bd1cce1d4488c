// For the door's tests: a program directory in a fresh temporary folder
// with the files a run needs, and readers for what a run leaves behind.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/template_record.h"
#include "door/core/door_state.h"
#include "door/kit/test_endpoint.h"
#include "platform/program_end.h"
#include "testing/temp_dir.h"

namespace testing_support {

// One KONVERSO.CFG line: the key in columns 1 to 10, "=   " in 11 to 14.
inline std::string CfgLine(const std::string& key, const std::string& value) {
  std::string line = key;
  line.resize(10, ' ');
  return line + "=   " + value;
}

inline std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

inline std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A record with both windows, colours and names set, numbered n.
inline common::TemplateRecord SampleRecord(int16_t n) {
  common::TemplateRecord r;
  r.Number = n;
  r.SysopMinX = 2, r.SysopMaxX = 78, r.SysopMinY = 3, r.SysopMaxY = 11;
  r.UserMinX = 2, r.UserMaxX = 78, r.UserMinY = 14, r.UserMaxY = 23;
  r.Background = 0;
  r.ColorUpper = 15, r.ColorLower = 7, r.ColorDigits = 14, r.ColorOther = 11;
  r.SysopNameX = 4, r.SysopNameY = 2, r.UserNameX = 4, r.UserNameY = 13;
  return r;
}

// Template 1 with the background CHAT.ANS, as the end-to-end runs use it.
inline std::string ChatTemplateFile() {
  common::TemplateRecord r = SampleRecord(1);
  r.ColorDigits = 10, r.ColorOther = 13;
  r.SysopNameX = 3, r.UserNameX = 3;
  r.AnsiFile = "CHAT.ANS";
  return common::EncodeTemplateRecords({r});
}

class DoorHome {
 public:
  // The program directory holds KONVERSO.CFG with the chat log and the
  // counters file in it, an empty MAKROS.CFG and PICTURES.CFG, a template
  // file with template 1 and RADU.INI (paging always).
  DoorHome() {
    WriteConfig({});
    Write("MAKROS.CFG", "");
    Write("PICTURES.CFG", "");
    Write("TEMPLATE.CTL", common::EncodeTemplateRecords({SampleRecord(1)}));
    Write("RADU.INI", "[bbs]\nnode = 1\n[paging]\nmode = always\npage_time = 30\n");
  }

  const std::string& dir() const { return dir_.path(); }
  std::string Path(const std::string& name) const { return dir_.File(name); }
  void Write(const std::string& name, const std::string& bytes) const {
    WriteFileBytes(Path(name), bytes);
  }
  std::string Read(const std::string& name) const { return ReadFileBytes(Path(name)); }
  void Remove(const std::string& name) const { ::unlink(Path(name).c_str()); }
  bool Exists(const std::string& name) const {
    struct stat st {};
    return ::stat(Path(name).c_str(), &st) == 0;
  }

  // KONVERSO.CFG: TEMPLPFAD, LOGFILE and STATFILE point into this folder;
  // `extra` lines come after them, so they win.
  void WriteConfig(const std::vector<std::string>& extra) const {
    std::vector<std::string> lines = {
        CfgLine("SYSOPNAME", "Hans Sysop"), CfgLine("TEMPLPFAD", dir() + "/"),
        CfgLine("LOGFILE", Path("CHAT.LOG")), CfgLine("STATFILE", Path("CHAT.STA")),
        CfgLine("TEMPLATE", "1")};
    lines.insert(lines.end(), extra.begin(), extra.end());
    Write("KONVERSO.CFG", CrLfLines(lines));
  }

  // The system log's texts, without the kit's time and node in front.
  std::vector<std::string> SystemLog() const {
    std::vector<std::string> texts;
    if (!Exists("SYSTEM.LOG")) return texts;
    for (const std::string& line : SplitCrLf(Read("SYSTEM.LOG"))) {
      const size_t bracket = line.find("] ");
      texts.push_back(bracket == std::string::npos ? line : line.substr(bracket + 2));
    }
    return texts;
  }

  kit::KitOptions Options() const {
    kit::KitOptions options;
    options.home = dir();
    return options;
  }

 private:
  TempDir dir_;
};

// A scripted door on a home, with the state of one run beside it.
struct DoorUnderTest {
  explicit DoorUnderTest(const DoorHome& home, bool remote = true,
                         platform::Charset remote_charset = platform::Charset::kCp437)
      : door(home.Options(), remote, {1996, 2, 7, 3, 9, 5, 3}, platform::Charset::kUtf8,
             remote_charset),
        state(*door.kit, door.clock) {}
  kit::TestDoor door;
  door::DoorState state;
};

// For the door's fuzz targets: one home for the whole run, the input written
// as its file `name`, then `load(state, path of that file)` on a fresh door.
// A start-up stop (a file the door cannot use) is an ordinary end.
template <class Load>
void RunOnDoorFile(const std::string& name, const uint8_t* data, size_t size, Load&& load) {
  static const DoorHome home;
  home.Write(name, std::string(reinterpret_cast<const char*>(data), size));
  DoorUnderTest run(home);
  try {
    load(run.state, home.Path(name));
  } catch (const platform::ProgramEnd&) {
  }
  // Start-up stops log a line each; the log must not grow without bound.
  home.Remove("SYSTEM.LOG");
}

}  // namespace testing_support
