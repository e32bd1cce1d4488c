// The messages file: what callers left for the sysop when a page ended
// without him. A DOS text file in CP437 with CR LF line ends, read with
// konverso --messages; each message is one block, appended in one write
// under the file's lock, so that messages of several nodes never mix:
//
//   MESSAGE 2027-01-04 13:05:22 node 1 unanswered     (or: aborted)
//   CALLER Hans Meier
//   PAGE Frage zum Upload                              (the page's reason)
//   TEXT first line of the message
//   TEXT ...                                           (one to a few lines)
//   END
//
// No field holds a control byte: a byte below 32, 127 and ^ itself are
// written as ^ and two hex digits (^1B for Esc, ^0D for CR, ^5E for ^), so
// that cat or a pager cannot be steered by what a caller typed, and a line
// end can never split a field. A block without its END (its writer was
// killed in the middle) is not a message.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

namespace kit {

struct PageMessage {
  platform::LocalTime when;
  int node = 0;
  bool aborted = false;  // the sysop aborted the page; otherwise nobody answered it
  std::string caller;    // CP437, as all texts here
  std::string reason;
  std::vector<std::string> lines;
  bool operator==(const PageMessage&) const;
};

// The block of one message, its lines ended by CR LF.
std::string FormatPageMessage(const PageMessage& message);
// Appends the block to the file at `path` (created private when missing),
// under its lock. Throws platform::IoError.
void AppendPageMessage(const std::string& path, const PageMessage& message);
// The whole messages of a file's contents, in order; anything else is
// passed over. With `ends`, where each one's block ends in `contents`
// (just past its END line).
std::vector<PageMessage> ParsePageMessages(std::string_view contents,
                                           std::vector<size_t>* ends = nullptr);

// One message for a terminal: UTF-8 lines ended by LF, control bytes shown
// as the CP437 look-alikes (☺ for 1), so nothing acts on that terminal.
std::string ShowPageMessage(const PageMessage& message);

// Field text in its stored form and back.
std::string EscapeMessageField(std::string_view text);
std::string UnescapeMessageField(std::string_view text);

}  // namespace kit
