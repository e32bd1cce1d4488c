/*
 * Turns the console protocol's messages into bytes and reads them back, mostly as pairs of a
 * formatter and a parser that have to change together. The text lines (hello, refusal, status) are
 * cut at blanks, so free text in a status goes through EscapeField first. After the handshake
 * Frame puts a type and length before each payload, and FrameReader finds the frames again in a
 * stream that may arrive in arbitrary pieces. Payloads such as sizes, tones and chat events have
 * parsers of their own, to be run on what Next hands out. Only FrameReader keeps state between
 * calls; the parsers report bad input through nullopt or false.
 */
#include "door/attach/console_protocol.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "door/attach/web_link.h"
#include "platform/cp437.h"
#include "platform/decimal.h"

namespace kit {
namespace {

constexpr std::string_view kMagic = "KONVERSO-CONSOLE";
constexpr std::string_view kRefused = "REFUSED ";

// Runs of blanks count as one separator and leading or trailing ones give no empty word. The words
// are views into the caller's line, so that buffer has to outlive them.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  while (!line.empty()) {
    const size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    // find gives npos for the last word, and min turns that into the rest of the line.
    const size_t end = std::min(line.find(' '), line.size());
    words.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
  return words;
}

std::string_view Chomp(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The letters have to match the values of ChatEvent::Kind, because ParseChatEvent casts the byte
// to the enum once it passes here. A new kind missing from this string would be formatted but
// refused on reading.
bool KnownKind(char c) {
  return std::string_view("WKBNRMSEPOIA").find(c) != std::string_view::npos;
}

bool KnownSpeaker(char c) { return std::string_view("-SCF").find(c) != std::string_view::npos; }

}  // namespace

std::string ChatText(std::string_view cp437, platform::Charset charset) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    // char may be signed, so without the cast bytes from 0x80 up could turn negative and fail the
    // range tests below.
    const auto u = static_cast<uint8_t>(c);
    // Blank glyphs are tested before the charset is looked at, so both charsets get a plain space
    // for them.
    if (platform::IsBlankGlyph(u)) {
      out += ' ';
    } else if (charset == platform::Charset::kCp437) {
      out += static_cast<char>(platform::Cp437VisibleByte(u));
    } else if (u > 0x20 && u < 0x7F) {
      out += c;
    } else {
      platform::AppendUtf8(out, platform::Cp437ToUnicode(u));
    }
  }
  return out;
}

std::string FormatChatEvent(const ChatEvent& e, platform::Charset charset) {
  std::string p;
  p += static_cast<char>(e.kind);
  p += static_cast<char>(e.speaker);
  switch (e.kind) {
    case ChatEvent::Kind::kBackspace:
      p += std::to_string(e.cells);
      break;
    case ChatEvent::Kind::kReplace:
      // The blank is written even when the text is empty, since ParseChatEvent refuses a
      // replacement without one.
      p += std::to_string(e.cells) + " " + ChatText(e.text, charset);
      break;
    case ChatEvent::Kind::kEnter:
    case ChatEvent::Kind::kStart:
    case ChatEvent::Kind::kEnd:
    case ChatEvent::Kind::kAgain:
      break;
    default:
      p += ChatText(e.text, charset);
      break;
  }
  return p;
}

std::optional<ChatEvent> ParseChatEvent(std::string_view payload) {
  if (payload.size() < 2 || !KnownKind(payload[0]) || !KnownSpeaker(payload[1]))
    return std::nullopt;
  ChatEvent e;
  e.kind = static_cast<ChatEvent::Kind>(payload[0]);
  e.speaker = static_cast<ChatEvent::Speaker>(payload[1]);
  std::string_view rest = payload.substr(2);
  switch (e.kind) {
    case ChatEvent::Kind::kBackspace:
      if (!platform::ParseDecimal(rest, 0, INT_MAX, &e.cells)) return std::nullopt;
      break;
    case ChatEvent::Kind::kReplace: {
      // Only the first blank separates, so the text may hold blanks itself: "3 ab c" gives cells 3
      // and text "ab c".
      const size_t blank = rest.find(' ');
      if (blank == std::string_view::npos ||
          !platform::ParseDecimal(rest.substr(0, blank), 0, INT_MAX, &e.cells))
        return std::nullopt;
      e.text = rest.substr(blank + 1);
      break;
    }
    case ChatEvent::Kind::kEnter:
    case ChatEvent::Kind::kStart:
    case ChatEvent::Kind::kEnd:
    case ChatEvent::Kind::kAgain:
      if (!rest.empty()) return std::nullopt;
      break;
    default:
      e.text = rest;
      break;
  }
  return e;
}

// The outputs are written only once both numbers have parsed, so a failed call leaves the caller's
// old size in place. "80x25" is cut at the x into 80 columns and 25 rows.
bool ParseSize(std::string_view text, int* cols, int* rows) {
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return false;
  int c, r;
  if (!platform::ParseDecimal(text.substr(0, x), 1, 999, &c) ||
      !platform::ParseDecimal(text.substr(x + 1), 1, 999, &r))
    return false;
  *cols = c;
  *rows = r;
  return true;
}

std::string FormatTone(int hz, int ms) { return std::to_string(hz) + " " + std::to_string(ms); }

// Cut at the first blank, so "440 200" gives hz 440 and ms 200. As in ParseSize, nothing is
// written on failure.
bool ParseTone(std::string_view text, int* hz, int* ms) {
  const size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return false;
  int h, m;
  if (!platform::ParseDecimal(text.substr(0, blank), 0, INT_MAX, &h) ||
      !platform::ParseDecimal(text.substr(blank + 1), 0, INT_MAX, &m))
    return false;
  *hz = h;
  *ms = m;
  return true;
}

// With the defaults this gives "KONVERSO-CONSOLE 1 attach utf8 80x25". A browser name that
// IsBrowserName turns down is left out, so the line keeps five words instead of gaining a sixth
// that ParseHello would refuse.
std::string FormatHello(const ConsoleHello& hello) {
  const char* request = hello.request == ConsoleHello::Request::kAttach   ? "attach"
                        : hello.request == ConsoleHello::Request::kStatus ? "status"
                        : hello.request == ConsoleHello::Request::kSpy    ? "spy"
                                                                          : "watch";
  return std::string(kMagic) + " " + std::to_string(kConsoleProtocol) + " " + request + " " +
         (hello.charset == platform::Charset::kUtf8 ? "utf8" : "cp437") + " " +
         std::to_string(hello.cols) + "x" + std::to_string(hello.rows) +
         (IsBrowserName(hello.browser) ? " browser=" + hello.browser : std::string()) + "\n";
}

std::optional<ConsoleHello> ParseHello(std::string_view line, std::string* why) {
  const std::vector<std::string_view> w = Words(Chomp(line));
  if (w.size() < 2 || w[0] != kMagic) {
    *why = "this is the console of a konverso door; use konverso --console";
    return std::nullopt;
  }
  // Past this test the words 2 to 4 are sure to exist, so the code below indexes them unchecked. A
  // wrong number of words gets the same answer as a wrong version.
  if (w[1] != std::to_string(kConsoleProtocol) || w.size() < 5 || w.size() > 6) {
    *why = "this door speaks console protocol " + std::to_string(kConsoleProtocol) +
           "; use the konverso of the same version";
    return std::nullopt;
  }
  ConsoleHello h;
  if (w[2] == "attach") {
    h.request = ConsoleHello::Request::kAttach;
  } else if (w[2] == "status") {
    h.request = ConsoleHello::Request::kStatus;
  } else if (w[2] == "watch") {
    h.request = ConsoleHello::Request::kWatch;
  } else if (w[2] == "spy") {
    h.request = ConsoleHello::Request::kSpy;
  } else {
    *why = "unknown request " + std::string(w[2]);
    return std::nullopt;
  }
  if (w[3] == "utf8") {
    h.charset = platform::Charset::kUtf8;
  } else if (w[3] == "cp437") {
    h.charset = platform::Charset::kCp437;
  } else {
    *why = "unknown character set " + std::string(w[3]);
    return std::nullopt;
  }
  if (!ParseSize(w[4], &h.cols, &h.rows)) {
    *why = "bad terminal size " + std::string(w[4]);
    return std::nullopt;
  }
  if (w.size() == 6) {
    constexpr std::string_view kBrowser = "browser=";
    if (!w[5].starts_with(kBrowser) || !IsBrowserName(w[5].substr(kBrowser.size()))) {
      *why = "a browser's name is 1 to 32 letters, digits, _ or -";
      return std::nullopt;
    }
    h.browser = std::string(w[5].substr(kBrowser.size()));
  }
  return h;
}

std::string FormatRefusal(std::string_view why) {
  std::string line = std::string(kRefused) + std::string(why);
  // Runs before the final line end is added, so that one is the only line end in the result.
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  return line + "\n";
}

std::optional<std::string> ParseRefusal(std::string_view line) {
  line = Chomp(line);
  // The prefix includes its blank: "REFUSED" alone is no refusal, while "REFUSED " followed
  // directly by the line end is one with an empty reason.
  if (!line.starts_with(kRefused)) return std::nullopt;
  return std::string(line.substr(kRefused.size()));
}

const char* StateName(ConsoleStatus::State state) {
  switch (state) {
    case ConsoleStatus::State::kPaging:
      return "paging";
    case ConsoleStatus::State::kChat:
      return "chat";
    case ConsoleStatus::State::kOther:
      // Falls out to the return below, which also serves a value outside the enum.
      break;
  }
  return "other";
}

// "A B%" becomes "A%20B%25". Escaping '%' itself means that a '%' in the result always starts a
// three-byte escape, which the cut in FormatStatus relies on.
std::string EscapeField(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<uint8_t>(c);
    if (u > ' ' && u < 0x7F && c != '%') {
      out += c;
    } else {
      // Room for '%', two digits and the terminating NUL.
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", u);
      out += hex;
    }
  }
  return out;
}

std::string UnescapeField(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits have to be there, or the '%' is kept as it stands: "%41" gives 4 * 16 + 1 = 65,
    // 'A', but "%4" at the end stays "%4".
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string FormatStatus(const ConsoleStatus& s) {
  const std::string line = "STATUS node=" + std::to_string(s.node) +
                           " state=" + StateName(s.state) + " since=" + std::to_string(s.since) +
                           " console=" + (s.attached ? "attached" : "free") +
                           " caller=" + EscapeField(s.caller) + " reason=" + EscapeField(s.reason) +
                           " watchers=" + std::to_string(s.watchers);
  // The typist's name is what gives way when a long caller's name and
  // reason leave no room: a line past kMaxLine would be no status at all.
  std::string typist = EscapeField(s.typist);
  // The sizeof less its NUL counts the 9 bytes of the typist field's frame and line end. With 480
  // bytes in line, room is 512 - 489 = 23. The inner min keeps the unsigned subtraction from
  // wrapping when line is already too long; room is then 0.
  const size_t room = kMaxLine - std::min(kMaxLine, line.size() + sizeof " typist=\n" - 1);
  if (typist.size() > room) {
    // With room 5, "abc%20d" would end in "%2"; the '%' two places back moves the cut to 3 and
    // leaves "abc". A '%' three places back is a whole escape and stays.
    size_t cut = room;
    // Not inside a %XX.
    if (cut >= 1 && typist[cut - 1] == '%')
      cut -= 1;
    else if (cut >= 2 && typist[cut - 2] == '%')
      cut -= 2;
    typist.resize(cut);
  }
  return line + " typist=" + typist + "\n";
}

// Fields are found by key, so their order doesn't matter and a repeated one overwrites the
// earlier. Only node is required; other missing fields keep their defaults.
std::optional<ConsoleStatus> ParseStatus(std::string_view line) {
  const std::vector<std::string_view> w = Words(Chomp(line));
  if (w.empty() || w[0] != "STATUS") return std::nullopt;
  ConsoleStatus s;
  bool have_node = false;
  for (size_t i = 1; i < w.size(); ++i) {
    // The first '=' divides key from value. EscapeField leaves '=' alone, so a value may contain
    // more of them.
    const size_t eq = w[i].find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = w[i].substr(0, eq), value = w[i].substr(eq + 1);
    // Fields of a later version are skipped.
    if (key == "node") {
      if (!platform::ParseDecimal(value, 0, 1 << 30, &s.node)) return std::nullopt;
      have_node = true;
    } else if (key == "state") {
      s.state = value == "paging" ? ConsoleStatus::State::kPaging
                : value == "chat" ? ConsoleStatus::State::kChat
                                  : ConsoleStatus::State::kOther;
    } else if (key == "since") {
      if (!platform::ParseDecimal<int64_t>(value, 0, INT64_MAX, &s.since)) return std::nullopt;
    } else if (key == "console") {
      s.attached = value == "attached";
    } else if (key == "caller") {
      s.caller = UnescapeField(value);
    } else if (key == "reason") {
      s.reason = UnescapeField(value);
    } else if (key == "typist") {
      s.typist = UnescapeField(value);
    } else if (key == "watchers") {
      // An unreadable count becomes 0 and the status is still accepted, whereas a bad node or
      // since rejects the whole line.
      if (!platform::ParseDecimal(value, 0, 1 << 30, &s.watchers)) s.watchers = 0;
    }
  }
  if (!have_node) return std::nullopt;
  return s;
}

std::string Frame(FrameType type, std::string_view payload) {
  // The length has to fit the two header bytes. A payload of 300 bytes is announced as 1 and 44,
  // as 1 * 256 + 44 = 300.
  if (payload.size() > kMaxFramePayload) payload = payload.substr(0, kMaxFramePayload);
  std::string f;
  f.reserve(3 + payload.size());
  f += static_cast<char>(type);
  f += static_cast<char>(payload.size() >> 8);
  f += static_cast<char>(payload.size() & 0xFF);
  f.append(payload);
  return f;
}

// Call it after each Feed until it returns false, as one Feed may complete several frames. On
// false the outputs are untouched and the partial frame stays buffered. Frame types are not
// checked here, so skipping unknown ones is up to the caller.
bool FrameReader::Next(FrameType* type, std::string* payload) {
  const size_t have = buffer_.size() - start_;
  if (have < 3) return false;
  // Going through uint8_t keeps a length byte from 0x80 up from being sign-extended into a huge
  // length.
  const size_t len = (size_t{static_cast<uint8_t>(buffer_[start_ + 1])} << 8) |
                     static_cast<uint8_t>(buffer_[start_ + 2]);
  if (have < 3 + len) return false;
  *type = static_cast<FrameType>(buffer_[start_]);
  // The payload is a copy, so the erase below can't disturb it.
  payload->assign(buffer_, start_ + 3, len);
  start_ += 3 + len;
  // What was read goes once it is most of the buffer, so a long session
  // keeps no history and no frame is copied twice over.
  if (start_ > 4096 && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return true;
}

}  // namespace kit
