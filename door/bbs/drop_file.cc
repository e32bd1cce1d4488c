/*
 * Turns a drop file into a DropFile and gives a DOOR.SYS back with a new time left. The file's
 * name alone picks the format. ReadDropFile keeps the raw bytes, splits them into lines and calls
 * ParseDropFile, which resets the caller's data and hands the parser for that kind a shared line
 * accessor. The accessor trims, counts from 1 and gives an empty text for a missing line, so the
 * parsers need no length checks. DropFileWithTimeLeft works from the raw bytes instead, because
 * the split lines no longer have their line ends or what follows a Ctrl-Z.
 */
#include "door/bbs/drop_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/decimal.h"
#include "platform/dosfs.h"
#include "platform/read_file.h"
#include "platform/text_encoding.h"

namespace kit {
namespace {

constexpr size_t kMaxDropFileBytes = 64 * 1024;

std::string BaseNameUpper(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return base;
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  return s.substr(i);
}

// The leading decimal number of a field ("38400 BAUD,N,8,1" gives 38400);
// 0 when there is none.
long long LeadingNumber(const std::string& s) {
  const size_t digits = s.starts_with('-') || s.starts_with('+') ? 1 : 0;
  // Starts after the sign, so a lone "-" or "+" has no digits and counts as no number.
  size_t end = digits;
  while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
  if (end == digits) return 0;
  long long v = 0;
  // Past 64 bits a number is as large as it gets; the callers clamp it.
  if (!platform::ParseDecimal(std::string_view(s).substr(0, end), LLONG_MIN, LLONG_MAX, &v,
                              platform::PlusSign::kTaken))
    return s[0] == '-' ? LLONG_MIN : LLONG_MAX;
  return v;
}

int32_t Int32(const std::string& s) {
  long long v = LeadingNumber(s);
  return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}
uint16_t Uint16(const std::string& s) {
  // Clamped, not wrapped: 115200 becomes 65535 and -3 becomes 0.
  return static_cast<uint16_t>(std::clamp<long long>(LeadingNumber(s), 0, 65535));
}
std::string Cut(const std::string& s, size_t max) { return s.substr(0, std::min(s.size(), max)); }
bool Yes(const std::string& s) { return !s.empty() && (s[0] == 'Y' || s[0] == 'y'); }
// "COM0:" (DOOR.SYS) or "COM0" (DORINFOn.DEF): the BBS's own console.
bool Com0(const std::string& s) {
  // The text must end after the 0 or after one colon, so "COM01:" is a different port and gives
  // false.
  return s.size() >= 4 && (s[0] == 'C' || s[0] == 'c') && (s[1] == 'O' || s[1] == 'o') &&
         (s[2] == 'M' || s[2] == 'm') && s[3] == '0' && (s.size() == 4 || s.substr(4) == ":");
}

void ParseDoor32(DropFile* d, auto line) {
  DoorUserInfo& u = d->user;
  d->comm_type = Int32(line(1));
  d->comm_handle = Int32(line(2));
  u.baud = Uint16(line(3));
  u.name = Cut(line(6), 35);
  u.handle = Cut(line(7), 35);
  u.security_level = Uint16(line(8));
  u.minutes_left = Int32(line(9));
  // 0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 MaxGraphics (both of which take ANSI).
  const int32_t emulation = Int32(line(10));
  // Values other than 0 and 2 fall through to ANSI, unknown ones included. A missing line reads as
  // 0 and so means ASCII.
  u.emulation = emulation == 0   ? Emulation::kAscii
                : emulation == 2 ? Emulation::kAvatar
                                 : Emulation::kAnsi;
  u.ansi = u.emulation != Emulation::kAscii;
  u.node = Int32(line(11));
}

void ParseDoorSys(DropFile* d, auto line) {
  DoorUserInfo& u = d->user;
  d->com0 = Com0(line(1));
  u.baud = Uint16(line(2));
  u.node = Int32(line(4));
  u.name = Cut(line(10), 35);
  u.location = Cut(line(11), 25);
  u.voice_phone = Cut(line(12), 15);
  u.data_phone = Cut(line(13), 15);
  // line 14 is the caller's password: it is never kept
  u.security_level = Uint16(line(15));
  u.calls = Int32(line(16));
  u.last_date = Cut(line(17), 8);
  u.minutes_left = Int32(line(19));
  if (u.minutes_left == 0 && !line(18).empty()) u.minutes_left = Int32(line(18)) / 60;
  const std::string gr = line(20);
  u.ansi = gr == "GR" || gr == "gr" || Yes(line(39));
  u.emulation = u.ansi ? Emulation::kAnsi : Emulation::kAscii;
  u.birth_date = Cut(line(32), 8);
  u.handle = Cut(line(36), 35);
  u.credit = Int32(line(42));
  u.uploads_kb = Int32(line(48));
  u.downloads_kb = Int32(line(49));
}

void ParseDorinfo(DropFile* d, auto line) {
  DoorUserInfo& u = d->user;
  d->com0 = Com0(line(4));
  u.baud = Uint16(line(5));
  std::string first = line(7), last = line(8);
  // The blank is added only when there is a last name, so a caller with one name gets no trailing
  // blank.
  u.name = Cut(last.empty() ? first : first + " " + last, 35);
  u.location = Cut(line(9), 25);
  // 0 no graphics; BBSes write 1 or 2 for ANSI.
  u.ansi = Int32(line(10)) != 0;
  u.emulation = u.ansi ? Emulation::kAnsi : Emulation::kAscii;
  u.security_level = Uint16(line(11));
  u.minutes_left = Int32(line(12));
  // DORINFO1.DEF is node 1, DORINFO2.DEF node 2 (the digits between the two
  // parts of the name).
  std::string base = BaseNameUpper(d->path);
  // Takes the digits after the seven letters of DORINFO and stops at the dot: "4.DEF" gives 4. The
  // path must therefore be set before parsing, even when the lines were filled in by hand, as
  // substr throws on a name shorter than seven.
  u.node = Int32(base.substr(7));
  // DORINFO0.DEF lands here as well and becomes node 1.
  if (u.node <= 0) u.node = 1;
}

}  // namespace

DropFile::Kind DropFileKind(const std::string& path) {
  const std::string base = BaseNameUpper(path);
  if (base == "DOOR32.SYS") return DropFile::Kind::kDoor32;
  if (base == "DOOR.SYS") return DropFile::Kind::kDoorSys;
  if (base.size() >= 12 && base.substr(0, 7) == "DORINFO" &&
      base.substr(base.size() - 4) == ".DEF") {
    // 11 is the seven letters in front plus the four of ".DEF": DORINFO12.DEF has 13 characters
    // and leaves "12".
    const std::string digits = base.substr(7, base.size() - 11);
    if (!digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
          return std::isdigit(static_cast<unsigned char>(c));
        }))
      return DropFile::Kind::kDorinfo;
  }
  return DropFile::Kind::kNone;
}

void ParseDropFile(DropFile* d) {
  auto line = [d](size_t n) -> std::string {
    return n >= 1 && n <= d->lines.size() ? Trim(d->lines[n - 1]) : std::string();
  };
  d->user = DoorUserInfo{};
  d->com0 = false;
  switch (d->kind) {
    case DropFile::Kind::kDoor32:
      ParseDoor32(d, line);
      break;
    case DropFile::Kind::kDoorSys:
      ParseDoorSys(d, line);
      break;
    case DropFile::Kind::kDorinfo:
      ParseDorinfo(d, line);
      break;
    case DropFile::Kind::kNone:
      break;
  }
}

bool ReadDropFile(const std::string& dos_name, DropFile* out, std::string* error) {
  DropFile d;
  d.path = platform::ResolveDosPath(dos_name);
  d.kind = DropFileKind(d.path);
  if (d.kind == DropFile::Kind::kNone) {
    *error = "drop file " + dos_name + ": not DOOR32.SYS, DOOR.SYS or DORINFOn.DEF";
    return false;
  }
  const platform::SmallFile file = platform::ReadSmallFile(d.path, kMaxDropFileBytes);
  if (!file.ok) {
    *error = "drop file " + dos_name + ": " + platform::ErrorText(file.error);
    return false;
  }
  // A file cut at the limit is refused, not parsed in part, since writing it back would lose its
  // tail.
  if (file.truncated) {
    *error = "drop file " + dos_name + ": too large for a drop file";
    return false;
  }
  // The bytes stay as read, byte order mark included. Only the view below skips the mark, so a
  // later write-back still has it.
  d.bytes = file.bytes;
  std::string_view rest(d.bytes);
  platform::SkipUtf8Bom(rest);
  std::string line;
  while (platform::NextLine(rest, line, 1024)) d.lines.push_back(line);
  if (d.lines.empty()) {
    *error = "drop file " + dos_name + ": empty";
    return false;
  }
  ParseDropFile(&d);
  *out = std::move(d);
  return true;
}

std::string DropFileWithTimeLeft(const DropFile& drop, int64_t seconds_left) {
  if (drop.kind != DropFile::Kind::kDoorSys) return {};
  if (seconds_left < 0) seconds_left = 0;
  const std::string values[2] = {std::to_string(seconds_left), std::to_string(seconds_left / 60)};
  constexpr int kFirstTimeLine = 17, kLines = 19;
  // The BBS's own bytes, but for the texts of the two time lines: every
  // other line, its length and its line end, and whatever follows a Ctrl-Z
  // (where the reader stopped) are the BBS's business.
  const std::string& in = drop.bytes;
  // Without a Ctrl-Z find gives npos, the largest size_t, and min then picks the file's size.
  const size_t end = std::min(in.find('\x1A'), in.size());
  const size_t first_lf = in.find('\n');
  // Lines that have to be added follow the file's first line end, or CR LF when it has none.
  const char* eol =
      first_lf != std::string::npos && (first_lf == 0 || in[first_lf - 1] != '\r') ? "\n" : "\r\n";
  std::string out;
  out.reserve(in.size() + 32);
  size_t at = 0;
  int n = 0;
  for (; n < kLines && at < end; ++n) {
    const size_t lf = in.find('\n', at);
    // A line feed beyond the Ctrl-Z does not belong to this line, which then ends at the Ctrl-Z.
    const size_t next = lf == std::string::npos || lf > end ? end : lf + 1;
    size_t text_end = next;
    if (in[next - 1] == '\n') {
      --text_end;
      // The test against `at` keeps an empty line from taking a byte of the line before it as its
      // CR.
      if (text_end > at && in[text_end - 1] == '\r') --text_end;
    }
    if (n >= kFirstTimeLine)
      out += values[n - kFirstTimeLine];
    else
      out.append(in, at, text_end - at);
    out.append(in, text_end, next - text_end);
    at = next;
  }
  if (n < kLines) {
    // A short file gets the lines up to the time lines, after its last one.
    // (A line cut by the Ctrl-Z after its CR has that CR as half its end.)
    if (!out.empty() && out.back() != '\n') out += out.back() == '\r' ? "\n" : eol;
    for (; n < kLines; ++n) out += (n >= kFirstTimeLine ? values[n - kFirstTimeLine] : "") + eol;
  }
  out.append(in, at, std::string::npos);
  return out;
}

}  // namespace kit
