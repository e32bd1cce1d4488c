// kit_demo: a small door on the real kit, to try the kit by hand and to
// drive it in end-to-end tests. Every kit operation is on a key.
//
//   kit_demo [kit options]      e.g. kit_demo --listen 2323 --home /tmp/demo
//
// The sysop's Alt-T and Alt-P are hot keys (a counter, a picture); the
// caller's keys and the sysop's other keys are echoed on their own row with
// their codes; the sysop's Esc ends the demo.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "door/kit/door_kit.h"
#include "platform/keys.h"

namespace {

std::string Hex(uint8_t c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02X", c);
  return buf;
}

void DrawFrame(kit::DoorKit& k) {
  k.DoorTextBackground(1);
  k.DoorClearScreen();
  k.DoorTextColor(15);
  k.DoorGotoXY(1, 1);
  k.DoorWrite(" KIT DEMO | caller: " + k.DoorUser().name + " | Esc (sysop) ends");
  k.DoorGotoXY(1, 2);
  k.DoorTextColor(14);
  // The caller's blank: five bytes 255 between the brackets.
  k.DoorWrite("blank255[");
  k.DoorRepeatChar('\xFF', 5);
  k.DoorWrite("]");
  k.DoorTextColor(7);
  k.DoorGotoXY(1, 4);
  k.DoorWriteLine("Sysop keys: i field, l line, d delay, p page tune, w local text,");
  k.DoorWriteLine("            r repaint caller, f flush, h paging hours; Alt-T, Alt-P hooks");
  k.DoorGotoXY(1, 8);
  k.DoorWrite("sysop:");
  k.DoorGotoXY(1, 9);
  k.DoorWrite("caller:");
  k.DoorGotoXY(1, 11);
  k.DoorWrite("hooks run: 0");
}

void Status(kit::DoorKit& k, const std::string& text) {
  k.DoorGotoXY(1, 20);
  k.DoorRepeatChar(' ', 80);
  k.DoorGotoXY(1, 20);
  k.DoorWrite(text);
}

int Run(kit::DoorKit& k, const std::vector<std::string>& args) {
  k.DoorOpen();
  // For tests that signal the demo.
  if (FILE* f = std::fopen((k.DoorProgramDir() + "KIT_DEMO.PID").c_str(), "w")) {
    std::fprintf(f, "%d\n", static_cast<int>(::getpid()));
    std::fclose(f);
  }
  k.DoorSystemLog("kit demo started, " + std::to_string(args.size()) + " door arguments");
  int hook_runs = 0;
  k.SetHotKey(platform::scan::AltLetter('t'), [&] {
    ++hook_runs;
    k.DoorGotoXY(1, 11);
    k.DoorWrite("hooks run: " + std::to_string(hook_runs));
  });
  k.SetHotKey(platform::scan::AltLetter('p'), [&] {
    k.DoorClearScreen();
    k.DoorDisplayFile(k.DoorProgramDir() + "DEMO.ANS");
    k.DoorDelay(1000);
    DrawFrame(k);
  });
  DrawFrame(k);
  std::string sysop_row, caller_row;
  for (;;) {
    k.DoorGotoXY(8 + static_cast<int>(sysop_row.size()), 8);
    const uint8_t c = static_cast<uint8_t>(k.DoorReadKey());
    const bool local = k.DoorLastKeyLocal();
    std::string shown = c >= 32 ? std::string(1, static_cast<char>(c)) : "<" + Hex(c) + ">";
    if (c == 0) shown += "<" + Hex(static_cast<uint8_t>(k.DoorReadKey())) + ">";
    if (local && c == 27) break;
    if (local && c == 'i') {
      std::string text = "edit me";
      std::bitset<256> allowed, exits;
      for (int i = 32; i < 256; ++i) allowed.set(i);
      for (int i : {1, 2, 13, 27}) exits.set(i);
      k.DoorGotoXY(8, 14);
      const uint8_t how = k.DoorInputField(text, 20, allowed, exits, '.');
      Status(k, "field: " + text + " (ended by " + Hex(how) + ")");
    } else if (local && c == 'l') {
      k.DoorGotoXY(8, 15);
      Status(k, "line: " + k.DoorReadLine(30));
    } else if (local && c == 'd') {
      k.DoorDelay(500);
      Status(k, "delayed 500 ms");
    } else if (local && c == 'p') {
      Status(k, "paging: sysop C, caller space");
      const char answer = k.DoorPlayPageTune("Cc\x1b", " ", "DEMO.TUN");
      Status(k, std::string("page tune answer: ") + (answer ? Hex(answer) : "time out"));
    } else if (local && c == 'w') {
      k.DoorGotoXY(40, 22);
      k.DoorLocalWrite("only the sysop sees this");
    } else if (local && c == 'r') {
      k.DoorRepaintRemote();
    } else if (local && c == 'f') {
      k.DoorDelay(1000);
      k.DoorFlushInput();
      Status(k, "flushed what came in a second");
    } else if (local && c == 'h') {
      Status(k, k.DoorInPagingHours() ? "in paging hours" : "outside paging hours");
    } else {
      std::string& row = local ? sysop_row : caller_row;
      if (row.size() + shown.size() > 70) row.clear();
      row += shown;
      k.DoorGotoXY(8, local ? 8 : 9);
      k.DoorWrite(row);
      k.DoorRepeatChar(' ', 72 - static_cast<int>(row.size()));
    }
  }
  k.DoorSystemLog("kit demo ended");
  k.DoorClose();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  kit::KitOptions options;
  try {
    options = kit::ParseKitOptions(argc, argv, &args);
  } catch (const platform::ProgramEnd& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return e.exit_code();
  }
  kit::DoorKit k(options);
  try {
    return Run(k, args);
  } catch (const platform::ProgramEnd& e) {
    k.DoorClose(e.exit_code(), e.what());
    return e.exit_code();
  }
}
