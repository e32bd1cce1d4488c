#include "door/app/main_sequence.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "door/chat/chat_screen.h"
#include "door/chat/replacement.h"
#include "door/chat/templates.h"
#include "door/chat/window_bounds.h"
#include "door/core/chat_log.h"
#include "door/core/config.h"
#include "door/core/counters.h"
#include "door/core/fatal.h"
#include "door/core/home_check.h"
#include "door/core/log_lines.h"
#include "door/hotkeys/hotkeys.h"
#include "door/hotkeys/pictures.h"
#include "door/paging/paging.h"
#include "platform/dosfs.h"
#include "platform/error_line.h"
#include "platform/texts.h"

namespace door {
namespace {

// Everything from the command line to the counters at the end. Each early
// end (a missing file, the sysop not reachable, the kit's own ends, an I/O
// failure) leaves by an exception.
void RunSteps(DoorState& state, const std::vector<std::string>& args, uint32_t seed) {
  kit::DoorKit& kit = state.kit;
  CheckHomeBeforeOpen(kit.DoorProgramDir(), kit.DoorHomeGiven(), kit.DoorMayWaitForConsole());
  kit.DoorOpen();

  // Only the first argument counts, and only as exactly "D".
  state.DirectChat = !args.empty() && args.front() == "D";

  kit.DoorSystemLog(kRunStartLine);
  kit.DoorSystemLog(std::string(kLogPrefix) + "Programm wurde gestartet !");

  ReadMainConfig(state);
  RequireLogAndStatFiles(state);
  state.TitleLine = std::string(22, ' ') + kDoorTitle;

  LoadReplacements(state);
  LoadTemplates(state);
  LoadPictureList(state);
  InstallHotKeys(state);

  // There is no template 0: an absent or unreadable TEMPLATE starts with 1.
  state.CurrentTemplate = std::clamp<int16_t>(state.config.TEMPLATE, 1, state.TemplateCount);

  state.rng.seed(seed);
  state.RunStart = state.clock.Now();
  WriteChatLogHeader(state);

  state.counters.RunLines = 0;
  state.counters.RunChars = 0;
  state.counters.RunChats = 1;
  state.direction = Direction::Forward;
  state.window(SysopSide).FunFont = false;
  state.window(UserSide).FunFont = false;

  ReadCounters(state);
  AddBuiltinWords(state);

  state.ChatNow = false;
  if (state.DirectChat) {
    state.ChatNow = true;
  } else {
    PageSysop(state);
  }

  if (state.ChatNow) {
    const TemplateEntry& t = CurrentEntry(state);
    state.window(SysopSide).CursorX = t.SysopMinX;
    state.window(SysopSide).CursorY = t.SysopMinY;
    state.window(UserSide).CursorX = t.UserMinX;
    state.window(UserSide).CursorY = t.UserMinY;
    kit.DoorInChat(true);
    kit.ChatSay(kit::ChatEvent::Kind::kStart, state.config.SYSOPNAME);
    RunChat(state);
    kit.ChatSay(kit::ChatEvent::Kind::kEnd);
    kit.DoorInChat(false);
  }

  kit.DoorSystemLog(std::string("\xB3 KONVERSO - EXiT WiTHoUT ANY ERRoRS"));
  kit.DoorSystemLog(kRunEndLine);
  WriteCounters(state);
}

}  // namespace

int RunDoor(kit::DoorKit& kit, const std::vector<std::string>& args, uint32_t seed) {
  DoorState state(kit, kit.clock());
  int exit_code = 0;
  std::string why;
  std::optional<platform::IoError> io_error;
  std::string startup_detail;
  bool unexpected = false;
  bool logged = false;  // the end's own lines are in the system log already
  try {
    RunSteps(state, args, seed);
  } catch (const platform::IoError& e) {
    io_error = e;
    exit_code = e.exit_code();
    why = e.what();
    // The caller would only see the line close: one line says why, and the
    // closing sends it before the line goes.
    if (kit.DoorIsOpen()) {
      try {
        const std::string line = platform::FitText(
            kit.DoorTexts().Format(platform::Text::kIoError, {{"code", std::to_string(exit_code)}}),
            platform::kScreenCols - 1);
        kit.DoorClearScreen();
        kit.DoorWriteLine(line);
        kit.CallerLine(line);
      } catch (const platform::ProgramEnd&) {
      }
    }
  } catch (const StartupStop& e) {
    exit_code = e.exit_code();
    why = e.what();
    startup_detail = e.detail();
    logged = true;
  } catch (const platform::ProgramEnd& e) {
    exit_code = e.exit_code();
    why = e.what();
  } catch (const std::exception& e) {
    unexpected = true;
    exit_code = 1;
    why = e.what();
  }
  try {
    kit.DoorClose(logged ? 0 : exit_code, why);
  } catch (const platform::IoError& e) {
    // DOOR.SYS could not take the time left: the BBS would go on with the
    // old one, so the run ends with that failure (unless one came first).
    if (exit_code == 0) {
      io_error = e;
      exit_code = e.exit_code();
    }
  }
  // Only once the sysop's terminal is itself again: said in the middle of
  // the chat screen the line would land wherever the cursor stood.
  if (io_error) {
    platform::ReportIoError("konverso", *io_error);
  } else if (!startup_detail.empty()) {
    platform::PrintErrorLine("konverso", startup_detail);
  } else if (unexpected) {
    platform::PrintErrorLine("konverso", why);
  }
  return exit_code;
}

}  // namespace door
