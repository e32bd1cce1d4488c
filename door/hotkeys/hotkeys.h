#pragma once
#include "door/core/door_state.h"
namespace door {
void InstallHotKeys(DoorState& state);
void SwitchTemplate(DoorState& state, int n);
void ShowPicture(DoorState& state, int k);
void ShowStatisticsScreen(DoorState& state);
void ShowHelpScreen(DoorState& state);
}  // namespace door
