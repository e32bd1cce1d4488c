/*
 * Turns a page message into its stored text block and back, and into text for a terminal. Writing
 * goes from AppendPageMessage through FormatPageMessage, which escapes the caller, the reason and
 * the text lines with EscapeMessageField before the line ends are added. Reading goes the other
 * way: ParsePageMessages splits the contents into lines, hands the head to ParseHead and undoes
 * the escapes field by field. The writer and the parser share the keywords and their order, so a
 * change to one needs the same change in the other. ShowPageMessage is for display, and the parser
 * does not read its output.
 */
#include "door/bbs/page_message.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/files.h"

namespace kit {
namespace {

constexpr const char* kLineEnd = "\r\n";

// Bytes from 128 up are CP437 characters and do not count as control bytes, so they are stored as
// they are.
bool IsControl(uint8_t c) { return c < 32 || c == 127; }

// The line must start with the key, as the callers have tested; substr throws when the line is
// shorter than the key.
std::string_view Rest(std::string_view line, std::string_view key) {
  return line.substr(key.size());
}

// "MESSAGE YYYY-MM-DD HH:MM:SS node N unanswered|aborted"
bool ParseHead(std::string_view rest, PageMessage* m) {
  int y, mo, d, h, mi, s, node;
  char outcome[16];
  // sscanf needs a terminated string, which a view into the file's contents is not.
  const std::string text(rest);
  // Eight conversions are the six numbers of the time, the node and the outcome; "yesterday"
  // already fails at the first. The 15 in %15s leaves room for the terminator in outcome.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d node %d %15s", &y, &mo, &d, &h, &mi, &s,
                  &node, outcome) != 8)
    return false;
  const std::string o = outcome;
  if (o != "unanswered" && o != "aborted") return false;
  // The stored head has no value for the fourth member, so it becomes 0 here.
  m->when = platform::LocalTime{y, mo, d, 0, h, mi, s};
  m->node = node;
  m->aborted = o == "aborted";
  return true;
}

}  // namespace

// Compares the time member by member because LocalTime also holds a value that the file does not
// store. Comparing that too would make a message differ from its own read-back.
bool PageMessage::operator==(const PageMessage& o) const {
  const auto& a = when;
  const auto& b = o.when;
  return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && node == o.node && aborted == o.aborted &&
         caller == o.caller && reason == o.reason && lines == o.lines;
}

std::string EscapeMessageField(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<uint8_t>(ch);
    // Escaping ^ itself keeps the way back unambiguous: a typed "^1B" is stored as "^5E1B" and
    // comes back as those three characters, not as Esc.
    if (c == '^' || IsControl(c)) {
      out += '^';
      // The high half comes first: 0x1B gives kHex[1] and kHex[11], so "^1B".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

std::string UnescapeMessageField(std::string_view text) {
  auto hex = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A ^ without two upper-case hex digits after it stays as it stands, at the end of the text
    // too. Decoded output is not looked at again, so "^5E41" becomes "^41" and not "A".
    if (text[i] == '^' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string FormatPageMessage(const PageMessage& m) {
  // Large enough for any node: with a four-digit year the longest head is 8 + 19 + 6 + 11 + 11 =
  // 55 characters.
  char head[96];
  const platform::LocalTime& t = m.when;
  std::snprintf(head, sizeof head, "MESSAGE %04d-%02d-%02d %02d:%02d:%02d node %d %s", t.year,
                t.month, t.day, t.hour, t.minute, t.second, m.node,
                m.aborted ? "aborted" : "unanswered");
  std::string block = std::string(head) + kLineEnd;
  block += "CALLER " + EscapeMessageField(m.caller) + kLineEnd;
  block += "PAGE " + EscapeMessageField(m.reason) + kLineEnd;
  // An empty line is stored as "TEXT " with its blank, which the parser requires; a bare "TEXT"
  // would break the block.
  for (const std::string& line : m.lines) block += "TEXT " + EscapeMessageField(line) + kLineEnd;
  block += std::string("END") + kLineEnd;
  return block;
}

void AppendPageMessage(const std::string& path, const PageMessage& message) {
  platform::AppendLocked(path, FormatPageMessage(message), platform::kPrivateFileMode);
}

// Works line by line with one flag: open is true from a good head until END, a bad line or a bad
// head. A message reaches the result only at its END.
std::vector<PageMessage> ParsePageMessages(std::string_view contents, std::vector<size_t>* ends) {
  std::vector<PageMessage> out;
  if (ends != nullptr) ends->clear();
  PageMessage m;
  bool open = false;
  size_t pos = 0;
  while (pos < contents.size()) {
    size_t end = contents.find('\n', pos);
    if (end == std::string_view::npos) end = contents.size();
    std::string_view line = contents.substr(pos, end - pos);
    // Steps over the LF. After a last line without one, pos is one past the size, which is why the
    // end reported below is limited to the size.
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested before open, so a new head also ends a block that never got its END. The reset drops
    // the fields gathered from it, and makes m usable again after the move below.
    if (line.starts_with("MESSAGE ")) {
      m = PageMessage{};
      open = ParseHead(Rest(line, "MESSAGE "), &m);
    } else if (!open) {
      continue;
    } else if (line.starts_with("CALLER ")) {
      m.caller = UnescapeMessageField(Rest(line, "CALLER "));
    } else if (line.starts_with("PAGE ")) {
      m.reason = UnescapeMessageField(Rest(line, "PAGE "));
    } else if (line.starts_with("TEXT ")) {
      m.lines.push_back(UnescapeMessageField(Rest(line, "TEXT ")));
    } else if (line == "END") {
      out.push_back(std::move(m));
      if (ends != nullptr) ends->push_back(std::min(pos, contents.size()));
      open = false;
    } else {
      open = false;  // not a line of a message: the block is broken
    }
  }
  return out;
}

std::string ShowPageMessage(const PageMessage& m) {
  char head[64];
  const platform::LocalTime& t = m.when;
  std::snprintf(head, sizeof head, "%04d-%02d-%02d %02d:%02d:%02d  node %d  ", t.year, t.month,
                t.day, t.hour, t.minute, t.second, m.node);
  // The line ends are added outside the conversion, which would turn an LF into a visible
  // character.
  std::string out = head + platform::Cp437ToUtf8(m.caller) +
                    (m.aborted ? "  (page aborted by the sysop)\n" : "  (page not answered)\n");
  out += "  page: " + platform::Cp437ToUtf8(m.reason) + "\n";
  for (const std::string& line : m.lines) out += "  | " + platform::Cp437ToUtf8(line) + "\n";
  return out;
}

}  // namespace kit
