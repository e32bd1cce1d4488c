// What a door without a console of its own and `konverso --console` say to
// each other over the node's Unix socket (nodeN.sock in the console
// directory).
//
// 1. On every connection the door first looks at the peer's credentials. A
//    peer that may not attach reads one line, "REFUSED <why>\n", and the
//    door closes; it never sees anything of the screen.
// 2. The client opens with one hello line of at most kMaxLine bytes:
//        KONVERSO-CONSOLE 1 <request> <charset> <cols>x<rows> [browser=NAME]\n
//    request: attach | status | watch | spy; charset: utf8 | cp437, what the
//    client's terminal shows (from its locale); cols x rows: its size.
//    spy attaches as a watcher (step 6); attach as the typist. The web
//    console names the paired browser it attaches for (1 to 32 of A-Z a-z
//    0-9 _ -); the door's system log names it beside the user, whose
//    credentials alone decide whether the console may attach.
// 3. The door answers one line:
//        OK\n                 attach, spy: the session of step 4 begins
//        STATUS <fields>\n    status: the door closes after it; watch: a new
//                             line at every change, until either side closes
//        REFUSED <why>\n      a hello it does not take (another version)
//    The status fields, separated by blanks, in this order:
//        node=N state=paging|chat|other since=UNIX-SECONDS console=attached|free
//        caller=TEXT reason=TEXT watchers=N typist=TEXT
//    TEXT is CP437 with every byte outside '!'..'~' and '%' itself written as
//    %XX, so a field holds no blank and no control byte. `since` is when the
//    state began; `reason` is the page's reason (empty but for paging);
//    `watchers` how many consoles watch, `typist` who types (the user, and
//    the browser for the web console; empty when nobody does; cut short
//    where a long caller's name and reason leave no room for it).
// 4. After OK both directions carry frames: a type byte, the payload's length
//    in two bytes (big-endian) and the payload.
//        client -> door  'K' key bytes as the terminal sent them
//                        'W' the new size, "COLSxROWS"
//                        'D' detach (no payload): the door goes on without it
//                        'L' (no payload) the chat as lines as well, from
//                            now on; a console that never sends it gets
//                            exactly the frames above
//                        'H' take the keyboard (no payload), from a watcher
//        door -> client  'O' bytes for the terminal, drawn in its charset and size
//                        'C' one event of the chat as lines (step 5), only
//                            after 'L'
//                        'T' a tone of the page tune, "HZ MS"; "0 0" is silence
//                        'E' the end, one line why (detached, the door ended);
//                            the door closes after it
//                        'R' this console's role, "typist" or "watcher", at the
//                            start of the session and at every change
//    Frames keep key bytes and the door's output apart without escaping
//    anything, so no byte a key sends can be mistaken for a command.
//    A reader skips a frame type it does not know: an older door passes
//    over 'L' and goes on as before.
// 5. The chat as lines: beside the screen the door tells who says what, for
//    a console that reads the chat rather than looks at it (a screen
//    reader, a phone). A 'C' payload is a kind byte, a speaker byte and the
//    kind's fields:
//        'W' <name>          the speaker's name, before its first letters
//                            and whenever it changes
//        'K' <letters>       letters as typed
//        'B' <cells>         Backspace: the last cells typed taken back
//        'N'                 Enter: the speaker's line ends
//        'R' <cells> <text>  a replaced word: the last cells typed are
//                            taken back and text follows as if typed
//        'M' <text>          a line of the door's own (a prompt, a notice)
//        'S'                 the chat begins: the sysop is there
//        'E'                 the chat is over
//        'P' <reason>        the caller pages the sysop
//        'O' <outcome>       the page's end: answered | abandoned (by the
//                            caller) | unanswered | aborted (by the sysop)
//        'I' <name>          a picture is shown
//        'A'                 the chat so far comes again: events meant for
//                            this console were lost (its line was too slow
//                            to take them), so a reader forgets the lines
//                            it has; the speakers' names and the latest
//                            part of the chat follow, then the live events
//    speaker: 'S' the sysop, 'C' the caller, 'F' what is typed into a field
//    of the door's (a page's reason), '-' nobody. cells is decimal. Texts
//    are in the console's charset, like 'O'; they hold no control byte
//    (each is a blank or its look-alike glyph), and they are plain text,
//    never markup: a page shows them as text. The events come in reading
//    order: while one side is in the middle of a word, the other side's
//    letters wait until the word ends or its typist pauses, so a change
//    of speaker never splits a word.
// 6. Any number of consoles may be attached at once: one is the typist, whose
//    keys reach the door, the others watch. Each sees the same screen and
//    hears the same tones; a watcher's keys are dropped, all but its detach
//    and its 'H', which makes it the typist. An attach makes the new console
//    the typist, a spy makes it a watcher; the console that typed before
//    goes on as a watcher and is never detached (before watchers, an attach
//    ended the previous console with 'E'). A client that knows no 'R' skips
//    it, and as before an attach makes it the typist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/render.h"

namespace kit {

inline constexpr int kConsoleProtocol = 1;
inline constexpr size_t kMaxLine = 512;
inline constexpr size_t kMaxFramePayload = 0xFFFF;

// The key that detaches, caught by the client before it reaches the door.
inline constexpr char kDetachKey = 0x1D;  // Ctrl-]
inline constexpr const char* kDetachKeyName = "Ctrl-]";
// The key of a watcher that takes the keyboard, caught by the client while
// it watches (a typist's goes to the door as any key).
inline constexpr char kTakeKey = 0x14;  // Ctrl-T
inline constexpr const char* kTakeKeyName = "Ctrl-T";

struct ConsoleHello {
  enum class Request { kAttach, kStatus, kWatch, kSpy } request = Request::kAttach;
  platform::Charset charset = platform::Charset::kUtf8;
  int cols = 80;
  int rows = 25;
  std::string browser;  // the web console's paired browser, empty for others
};

std::string FormatHello(const ConsoleHello& hello);
// nullopt for a line that is no hello of this version; *why says what is wrong.
std::optional<ConsoleHello> ParseHello(std::string_view line, std::string* why);

struct ConsoleStatus {
  enum class State { kOther, kPaging, kChat } state = State::kOther;
  int node = 0;
  int64_t since = 0;  // Unix seconds
  bool attached = false;
  std::string caller;  // CP437
  std::string reason;  // CP437
  std::string typist;  // CP437; empty when nobody types
  int watchers = 0;
  bool operator==(const ConsoleStatus&) const = default;
};

// "REFUSED <why>\n", the answer of step 1 and that to a hello the door does
// not take; a line end inside `why` becomes a blank, so it stays one line.
std::string FormatRefusal(std::string_view why);
// The why of a refusal line (with or without its line end), nullopt for
// any other line.
std::optional<std::string> ParseRefusal(std::string_view line);

// "STATUS ..." with its line end.
std::string FormatStatus(const ConsoleStatus& status);
std::optional<ConsoleStatus> ParseStatus(std::string_view line);
const char* StateName(ConsoleStatus::State state);

// CP437 text into the status line's form and back.
std::string EscapeField(std::string_view text);
std::string UnescapeField(std::string_view text);

// The frames of step 4 by their type byte; a byte not named here is a
// frame of a later version, which the reader skips.
enum class FrameType : char {
  kKeys = 'K',       // client -> door
  kSize = 'W',       // client -> door
  kDetach = 'D',     // client -> door
  kWantLines = 'L',  // client -> door
  kTake = 'H',       // client -> door
  kOutput = 'O',     // door -> client
  kTone = 'T',       // door -> client
  kEnd = 'E',        // door -> client
  kChatLine = 'C',   // door -> client
  kRole = 'R',       // door -> client
};

// The payloads of a role frame.
inline constexpr std::string_view kRoleTypist = "typist";
inline constexpr std::string_view kRoleWatcher = "watcher";

// A frame with its header; a longer payload is cut to kMaxFramePayload.
std::string Frame(FrameType type, std::string_view payload);

// Takes bytes as they arrive and hands out whole frames.
class FrameReader {
 public:
  void Feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next whole frame, false when none is complete yet.
  bool Next(FrameType* type, std::string* payload);

 private:
  std::string buffer_;
  size_t start_ = 0;
};

// One event of the chat as lines (step 5). Texts are CP437 inside the door
// and in the console's charset once read from a frame.
struct ChatEvent {
  enum class Kind : char {
    kName = 'W',
    kKeys = 'K',
    kBackspace = 'B',
    kEnter = 'N',
    kReplace = 'R',
    kMessage = 'M',
    kStart = 'S',
    kEnd = 'E',
    kPage = 'P',
    kPageEnd = 'O',
    kPicture = 'I',
    kAgain = 'A',
  };
  enum class Speaker : char { kNobody = '-', kSysop = 'S', kCaller = 'C', kField = 'F' };
  Kind kind = Kind::kMessage;
  Speaker speaker = Speaker::kNobody;
  int cells = 0;     // kBackspace, kReplace
  std::string text;  // kName, kKeys, kReplace, kMessage, kPage, kPageEnd, kPicture
  bool operator==(const ChatEvent&) const = default;
};

// CP437 text as a console or a caller's line in `charset` reads it: each
// blank glyph a space, each control byte its look-alike glyph.
std::string ChatText(std::string_view cp437, platform::Charset charset);

// The payload of a 'C' frame for `event` (CP437 texts) on a console in
// `charset`; controls become look-alikes, blanks become spaces.
std::string FormatChatEvent(const ChatEvent& event, platform::Charset charset);
// nullopt for a payload that is no event of this version.
std::optional<ChatEvent> ParseChatEvent(std::string_view payload);

// "COLSxROWS" in a hello or a size frame; false unless both are 1..999.
bool ParseSize(std::string_view text, int* cols, int* rows);
// "HZ MS" in a tone frame; false unless both are whole numbers of 0 or more.
std::string FormatTone(int hz, int ms);
bool ParseTone(std::string_view text, int* hz, int* ms);

}  // namespace kit
