// One line to the system's log (the journal on a systemd machine), for the
// failures that a door run by a service must leave somewhere its sysop
// looks when the BBS's own system log cannot take them.
//
// The line goes as one datagram in the classic syslog form to /dev/log, or
// to the Unix datagram socket that KONVERSO_SYSLOG_SOCKET names (tests bind
// one there, so that they never write to the machine's journal). Nothing is
// waited for and nothing fails: without a listener the line is dropped.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `text` is CP437 (a line of the BBS's system log, a file name); it reaches
// the log in UTF-8 with every control byte shown as a blank, so that nothing
// in it acts on the terminal of whoever reads the journal.
void SendToSyslog(std::string_view ident, std::string_view text);

// The datagram SendToSyslog sends (for tests): "<11>ident[pid]: text".
std::string SyslogDatagram(std::string_view ident, int pid, std::string_view text);

}  // namespace platform
