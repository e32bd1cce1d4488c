// Whose view konverso --check takes. The door runs as the user who owns its
// program directory (--init --user gives it to that user), so that is the
// view: run by that user, as it stands; run by root, as that user (root
// itself may write anywhere, and a check as root would find everything
// fine); run by anyone else, the files are read as the one who runs it and
// the places the door writes are judged by their modes for the door's user.
#pragma once

#include <string>
#include <vector>

#include "door/core/home_check.h"

namespace door {

// Takes the view for the program directory (with its trailing separator):
// root becomes the directory's owner for the rest of the run (the check
// writes nothing). *said gets the line that says whose view it is.
CheckView TakeCheckView(const std::string& program_dir, HomeFinding* said);

}  // namespace door
