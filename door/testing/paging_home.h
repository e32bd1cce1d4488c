// For the end-to-end tests that page: a program directory with template 1,
// a page screen and a short page tune, its counters and its RADU.INI as
// the test gives them.
#pragma once

#include <string>

#include "door/testing/door_home.h"
#include "testing/temp_dir.h"

namespace testing_support {

inline void WritePagingHome(const TempDir& home, const std::string& counters,
                            const std::string& radu_ini) {
  WriteFileBytes(home.File("KONVERSO.CFG"),
                 CrLfLines({CfgLine("SYSOPNAME", "Sysop Sam"), CfgLine("TEMPLPFAD", ""),
                            CfgLine("SOUNDPFAD", ""), CfgLine("PAGESONG", "PAGE.TUN"),
                            CfgLine("TEMPLATE", "1"), CfgLine("LOGFILE", "CHAT.LOG"),
                            CfgLine("STATFILE", "CHAT.STA")}));
  WriteFileBytes(home.File("MAKROS.CFG"), "");
  WriteFileBytes(home.File("PICTURES.CFG"), "");
  WriteFileBytes(home.File("TEMPLATE.CTL"), ChatTemplateFile());
  WriteFileBytes(home.File("CHAT.ANS"), "\x1b[24;30HChatfenster");
  WriteFileBytes(home.File("PAGE.ANS"), "\x1b[13;8HDein Anliegen an den Sysop:");
  WriteFileBytes(home.File("PAGE.TUN"), CrLfLines({"TONE 440 20", "WAIT 10"}));
  WriteFileBytes(home.File("CHAT.STA"), counters);
  WriteFileBytes(home.File("RADU.INI"), radu_ini);
}

}  // namespace testing_support
