// The drop file the BBS writes before it starts the door: DOOR32.SYS
// (11 lines), DOOR.SYS (52 lines, the GAP layout) or DORINFOn.DEF (13 lines,
// n the node), told apart by the file's name in any case. Lines are CP437,
// ended by CR LF or LF; a line may carry trailing blanks, the last one may
// lack its line end. What a format lacks is empty or 0 in DoorUserInfo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door/bbs/door_user_info.h"

namespace kit {

struct DropFile {
  enum class Kind { kNone, kDoor32, kDoorSys, kDorinfo } kind = Kind::kNone;
  std::string path;                // the POSIX path it was read from
  std::string bytes;               // the file as read
  std::vector<std::string> lines;  // as read, without line ends
  int comm_type = -1;              // DOOR32.SYS: 0 local, 1 serial, 2 telnet
  int comm_handle = -1;            // DOOR32.SYS: the socket, -1 for stdio
  bool com0 = false;               // DOOR.SYS, DORINFOn.DEF: port COM0, a local logon
  DoorUserInfo user;
};

// The format a file name names, kNone for any other name.
DropFile::Kind DropFileKind(const std::string& path);

// Reads and parses the file. False with a clear message (never containing
// the file's contents) when it cannot be read or is no drop file.
bool ReadDropFile(const std::string& dos_name, DropFile* out, std::string* error);
// Parses the lines of a file of the given kind (the node of DORINFOn.DEF
// comes from the name).
void ParseDropFile(DropFile* drop);

// The drop file with the caller's time left put in (the texts of DOOR.SYS
// lines 18 and 19; every other byte as the BBS wrote it, lines added only
// where the file is shorter); empty when the format has nothing to write
// back.
std::string DropFileWithTimeLeft(const DropFile& drop, int64_t seconds_left);

}  // namespace kit
