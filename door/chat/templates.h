#pragma once
#include "door/core/door_state.h"
namespace door {
// Reads TEMPLPFAD + "template.ctl" into state.TemplateTable; TemplateCount 250.
void LoadTemplates(DoorState& state);
}  // namespace door
