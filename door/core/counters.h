// The counters file: three lines with the running totals of chat lines,
// typed characters and door runs, each a signed decimal number. A DOS text
// file; doors on several nodes share it.
#pragma once
#include "door/core/door_state.h"
namespace door {
// Reads the three totals; a missing file is created empty (totals 0) and
// noted in the system log.
void ReadCounters(DoorState& state);
// Adds this run's counts to the totals as the file holds them now and
// replaces the file, under its lock. A missing file is an I/O error.
void WriteCounters(DoorState& state);
}  // namespace door
