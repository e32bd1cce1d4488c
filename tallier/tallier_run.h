// The whole run of tallier: read CHATSTAT.CFG, load CHATSTAT.DAT, count the
// chats in the door's chat log, save CHATSTAT.DAT, empty the log when
// LOESCHE says so, show the totals, write the statistics screen when
// MAKEANSI says so. Each step reports to a Progress.
#pragma once

#include <string>

#include "platform/texts.h"
#include "tallier/progress.h"

namespace tallier {

// Chat logs from this size on show a percentage while they are read.
inline constexpr uint64_t kPercentFromBytes = 1 << 20;

// Runs in `dir` (empty: the current directory), where CHATSTAT.CFG and
// CHATSTAT.DAT are and relative names of the configuration start. An I/O
// failure throws IoError; the steps after it do not run. Returns the exit
// code: 0, or when CHATSTAT.CFG cannot be read the DOS error number (2 for
// a missing file, 5 else), so that a cron job sees a run that did nothing.
// `texts` are what the screens say (platform::ReadToolTexts); the
// problems of their language file are shown as notes after the title.
int RunTallier(Progress& progress, const std::string& dir = "",
               const platform::TextsRead& texts = {});

}  // namespace tallier
