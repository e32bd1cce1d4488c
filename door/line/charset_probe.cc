/*
 * Settles a terminal's charset in two independent ways, neither of which keeps state between
 * calls. ProbeCharset gathers the line's bytes until CursorReportColumn finds a whole report in
 * them, then maps the column to a charset. CharsetOfTerminal does no I/O and runs the name and
 * emulation through ordered rules, where the first match wins.
 */
#include "door/line/charset_probe.h"

#include <poll.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <string>

#include "platform/decimal.h"

namespace kit {

std::optional<int> CursorReportColumn(std::string_view input) {
  for (size_t start = input.find("\x1b["); start != std::string_view::npos;
       start = input.find("\x1b[", start + 1)) {
    // ESC [ row ; column R, each of one to four digits.
    const std::string_view report = input.substr(start + 2, 10);
    // Ten characters hold the longest report (4 + 1 + 4 + 1). After "ESC[A", the row text of
    // "ESC[5;2R" does not parse, so the search moves on to the next ESC[.
    const size_t semi = report.find(';');
    const size_t end = report.find('R');
    int row = 0, col = 0;
    if (semi == std::string_view::npos || end == std::string_view::npos || end < semi || semi > 4 ||
        end - semi - 1 > 4 || !platform::ParseDecimal(report.substr(0, semi), 0, 9999, &row) ||
        !platform::ParseDecimal(report.substr(semi + 1, end - semi - 1), 0, 9999, &col))
      continue;
    return col;
  }
  return std::nullopt;
}

std::optional<platform::Charset> ProbeCharset(Endpoint& line, int timeout_ms) {
  using Clock = std::chrono::steady_clock;
  // Fixed before the write, so settling, interrupted polls and partial reads all spend the same
  // time.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  line.Write(kCharsetProbe);
  line.Settle(timeout_ms);
  std::string input;
  std::optional<int> column;
  while (!column && line.fd() >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A negative timeout would make poll() wait without limit.
    if (left <= 0) break;
    pollfd p{line.fd(), POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bool closed = false;
    input += line.Read(&closed);
    // Searches everything read so far, since a report may arrive split, as "ESC[1;" and then "2R".
    column = CursorReportColumn(input);
    if (closed || input.size() > 4096) break;
  }
  line.Write(kCharsetProbeErase);
  if (column == 2) return platform::Charset::kUtf8;
  if (column == 3) return platform::Charset::kCp437;
  return std::nullopt;
}

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  // The size test comes first because the unsigned subtraction would wrap for a shorter name.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<platform::Charset> CharsetOfTerminal(std::string_view terminal_type,
                                                   Emulation emulation) {
  std::string name;
  for (const char c : terminal_type)
    name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* bbs : {"ANSI", "ANSI-BBS", "PCANSI", "PC-ANSI", "SCOANSI", "SYNCTERM",
                          "NETRUNNER", "MTELNET", "AVATAR"})
    if (name == bbs) return platform::Charset::kCp437;
  if (name.find("UTF-8") != std::string::npos || name.find("UTF8") != std::string::npos)
    return platform::Charset::kUtf8;
  // Must precede the Unix names: "xterm-256color" with AVATAR is CP437.
  if (emulation == Emulation::kAvatar) return platform::Charset::kCp437;
  for (const char* unix_terminal : {"XTERM", "RXVT-UNICODE", "SCREEN", "TMUX", "ALACRITTY", "FOOT",
                                    "WEZTERM", "KITTY", "KONSOLE", "GNOME", "VTE"})
    if (StartsWith(name, unix_terminal)) return platform::Charset::kUtf8;
  if (EndsWith(name, "-256COLOR") || EndsWith(name, "-DIRECT")) return platform::Charset::kUtf8;
  return std::nullopt;
}

}  // namespace kit
