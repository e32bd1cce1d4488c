// The chat screen and the chat loop: one key at a time from either side,
// routed by the side it came from, until the sysop presses Esc.
#include "door/chat/chat_screen.h"

#include "door/chat/chat_chars.h"
#include "door/chat/text_engine.h"
#include "door/chat/window_bounds.h"

namespace door {
namespace {

constexpr char kCtrlC = 3;
constexpr char kBackspace = 8;
constexpr char kCtrlR = 18;
constexpr char kEsc = 27;

// Picture, title line and the two names; the cursors stay where they are.
void DrawBackground(DoorState& state) {
  kit::DoorKit& k = state.kit;
  const TemplateEntry& t = CurrentEntry(state);
  k.DoorDisplayFile(state.config.TEMPLPFAD + t.AnsiFile);
  k.DoorGotoXY(1, 1);
  k.DoorWrite(state.TitleLine);
  if (GotoCell(state, t.SysopNameX, t.SysopNameY)) k.DoorWrite(state.config.SYSOPNAME);
  if (GotoCell(state, t.UserNameX, t.UserNameY)) k.DoorWrite(Cut(k.DoorUser().name, 35));
}

void HomeCursor(DoorState& state, ChatSide side) {
  WindowBounds b = BoundsOf(state, side);
  state.window(side).CursorX = static_cast<int16_t>(b.MinX);
  state.window(side).CursorY = static_cast<int16_t>(b.MinY);
}

void ClearOwnWindow(DoorState& state, ChatSide side) {
  state.kit.DoorFlushInput();
  state.window(side).Word.clear();
  ClearChatWindow(state, side);
  HomeCursor(state, side);
}

// Takes the last character back; never past the window's left edge, so it
// never reaches the row above.
void Backspace(DoorState& state, ChatSide side) {
  ChatWindow& w = state.window(side);
  if (w.CursorX <= BoundsOf(state, side).MinX) return;
  if (!w.Word.empty()) w.Word.pop_back();
  if (!w.ChatLogBuffer.empty()) w.ChatLogBuffer.pop_back();
  --w.CursorX;
  if (GotoCell(state, w.CursorX, w.CursorY)) state.kit.DoorWrite(" ");
}

void Enter(DoorState& state, ChatSide side) {
  state.window(side).EnterPressed = true;
  PutChar(state, side, kCr);
}

void Typed(DoorState& state, ChatSide side, char k) {
  PutChar(state, side, k);
  state.counters.RunChars = Wrapped(state.counters.RunChars, 1);
}

// The chat as lines (a caller without cursor control, a console that reads
// the chat) gets the keys that write (letters, Backspace, Enter), with the
// speaker's name. Each goes there after the chat took it, so that a word
// it ends is replaced on the line before the key follows.
void ToChatLines(DoorState& state, ChatSide side, char k) {
  state.kit.ChatKey(LineSpeaker(side), SpeakerName(state, side), k);
}

void SysopKey(DoorState& state, char k) {
  switch (k) {
    case kCtrlC:
      ClearOwnWindow(state, SysopSide);
      break;
    case kBackspace:
      Backspace(state, SysopSide);
      break;
    case kCr:
      Enter(state, SysopSide);
      break;
    case kCtrlR:
      state.kit.DoorRepaintRemote();
      break;
    case kEsc:
      state.EndChat = true;
      break;
    default:
      Typed(state, SysopSide, k);
      break;
  }
  if (k != kCtrlC && k != kCtrlR && k != kEsc) ToChatLines(state, SysopSide, k);
}

// The caller's Esc is an ordinary character; the caller's space enters the
// window and the chat log as 255 and is not counted.
void CallerKey(DoorState& state, char k) {
  switch (k) {
    case kCtrlC:
      ClearOwnWindow(state, UserSide);
      break;
    case kBackspace:
      Backspace(state, UserSide);
      break;
    case kCr:
      Enter(state, UserSide);
      break;
    case kCtrlR:
      state.kit.DoorRepaintRemote();
      break;
    case kSpace:
      PutChar(state, UserSide, kCallerSpace);
      break;
    default:
      Typed(state, UserSide, k);
      break;
  }
  if (k != kCtrlC && k != kCtrlR) ToChatLines(state, UserSide, k);
}

}  // namespace

kit::ChatEvent::Speaker LineSpeaker(ChatSide side) {
  return side == SysopSide ? kit::ChatEvent::Speaker::kSysop : kit::ChatEvent::Speaker::kCaller;
}

std::string SpeakerName(DoorState& state, ChatSide side) {
  return side == SysopSide ? state.config.SYSOPNAME : Cut(state.kit.DoorUser().name, 35);
}

void DrawChatScreen(DoorState& state) {
  state.kit.DoorClearScreen();
  DrawBackground(state);
  HomeCursor(state, SysopSide);
  HomeCursor(state, UserSide);
  state.kit.DoorTextBackground(CurrentEntry(state).Background & 0xFF);
}

void RunChat(DoorState& state) {
  DrawBackground(state);
  state.kit.DoorTextBackground(CurrentEntry(state).Background & 0xFF);
  while (!state.EndChat) {
    state.window(SysopSide).EnterPressed = false;
    state.window(UserSide).EnterPressed = false;
    // While waiting, the visible cursor stands at the sysop's writing
    // position, whichever side types next.
    const ChatWindow& sysop = state.window(SysopSide);
    GotoCell(state, sysop.CursorX, sysop.CursorY);
    const char k = state.kit.DoorReadKey();
    if (k == 0) {
      // An extended key that no hot key took (an arrow, an Alt key without
      // a procedure, the caller's cursor keys) is no text: the key goes
      // whole, its scan code with it, neither drawn, counted nor logged.
      state.kit.DoorReadKey();
    } else if (state.kit.DoorLastKeyLocal()) {
      SysopKey(state, k);
    } else {
      CallerKey(state, k);
    }
    // Whatever arrived while the key was handled is dropped unseen.
    state.kit.DoorFlushInput();
  }
}

}  // namespace door
