// The chat screen's layouts: TEMPLATE.CTL's records read into the door's
// template table.
#pragma once

#include "door/core/door_state.h"

namespace door {

// Reads TEMPLPFAD + "template.ctl" into state.TemplateTable; TemplateCount 250.
// Each record goes to the entry its Number names (the later of two wins);
// records numbered outside 1 to 250 and a trailing part shorter than a record
// are passed over. A file that cannot be opened is a fatal read error.
void LoadTemplates(DoorState& state);

}  // namespace door
